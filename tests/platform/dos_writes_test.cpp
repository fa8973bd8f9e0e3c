// Where a file may be written: in a directory whose real path lies inside the real root
// of its drive, or, for a path relative to the working directory, inside the real
// working directory. Each case tries the three writes (a file created, the same file
// replaced, a text file emptied) from a working directory inside drive C, outside every
// drive, and below a link out of the drive.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

struct WriteCase {
  const char* name;
  const char* cwd;    // below the test's directory
  const char* path;   // the DOS path written
  const char* lands;  // where the file lands, below the test's directory; nullptr: refused
  int error;          // when refused
};

// c is drive C's root, c/work a working directory inside it, w one outside every drive
// and out a directory outside both; c/LINKOUT, c/work/LINKOUT and w/LINKOUT lead to
// out, w/LINKIN to c/IN, and c/DOWN is a link out of the drive to be stood in.
class DosWrites : public ::testing::TestWithParam<WriteCase> {
 protected:
  DosWrites() {
    for (const char* d : {"c/work/SUB", "c/IN", "w/SUB", "out/SUB"}) t_.mkdir(d);
    for (const char* l : {"c/LINKOUT", "c/work/LINKOUT", "w/LINKOUT"}) {
      fs::create_directory_symlink(t_.at("out"), t_.at(l));
    }
    fs::create_directory_symlink(t_.at("c/IN"), t_.at("w/LINKIN"));
    fs::create_directory_symlink(t_.at("out"), t_.at("c/DOWN"));
    drives_.set_drive('C', t_.at("c"));
  }

  TempDir t_;
  DriveEnv drives_;
};

TEST_P(DosWrites, LandInsideTheDriveOrTheWorkingDirectory) {
  const WriteCase& c = GetParam();
  CwdGuard here(t_.at(c.cwd));
  Dos dos(drives_);
  auto replaced_with = [&](OpenMode mode, const char* text) {
    int h = dos.open(c.path, mode);
    if (h < 0) return false;
    bool ok = dos.replace(h, text, std::char_traits<char>::length(text));
    dos.close(h);
    return ok;
  };
  auto printed = [&](const char* text) {
    std::unique_ptr<Output> f = dos.open_text(c.path, false);
    if (f == nullptr) return false;
    put(f.get(), text);
    return f->close();
  };
  if (c.lands == nullptr) {
    EXPECT_FALSE(replaced_with(OpenMode::kReadWriteCreate, "created"));
    EXPECT_EQ(dos.last_error(), c.error);
    EXPECT_FALSE(printed("printed"));
    EXPECT_EQ(dos.last_error(), c.error);
    EXPECT_TRUE(entries_of(t_.at("out")) == std::vector<std::string>{"SUB"});
    EXPECT_TRUE(entries_of(t_.at("out/SUB")).empty());
    return;
  }
  ASSERT_TRUE(replaced_with(OpenMode::kReadWriteCreate, "created")) << strerror(dos.last_error());
  EXPECT_EQ(t_.read_text(c.lands), "created");
  ASSERT_TRUE(replaced_with(OpenMode::kReadWrite, "replaced")) << strerror(dos.last_error());
  EXPECT_EQ(t_.read_text(c.lands), "replaced");
  ASSERT_TRUE(printed("printed")) << strerror(dos.last_error());
  EXPECT_EQ(t_.read_text(c.lands), "printed");
}

INSTANTIATE_TEST_SUITE_P(
    Writes, DosWrites,
    ::testing::Values(
        // A working directory inside drive C.
        WriteCase{"inside_relative", "c/work", "NEW.TXT", "c/work/NEW.TXT", 0},
        WriteCase{"inside_below", "c/work", "SUB\\NEW.TXT", "c/work/SUB/NEW.TXT", 0},
        WriteCase{"inside_rooted", "c/work", "\\NEW.TXT", "c/NEW.TXT", 0},
        WriteCase{"inside_dot_dot", "c/work", "..\\NEW.TXT", "c/NEW.TXT", 0},
        WriteCase{"inside_dot_dot_above_the_root", "c/work", "..\\..\\NEW.TXT", nullptr, ENOENT},
        WriteCase{"inside_link_out", "c/work", "LINKOUT\\NEW.TXT", nullptr, EXDEV},
        WriteCase{"inside_rooted_link_out", "c/work", "\\LINKOUT\\SUB\\NEW.TXT", nullptr, EXDEV},
        // A working directory outside every drive: C is the current drive, and a
        // relative path stays in the working directory.
        WriteCase{"outside_relative", "w", "NEW.TXT", "w/NEW.TXT", 0},
        WriteCase{"outside_below", "w", "SUB\\NEW.TXT", "w/SUB/NEW.TXT", 0},
        WriteCase{"outside_drive_relative", "w", "C:NEW.TXT", "w/NEW.TXT", 0},
        WriteCase{"outside_dot_dot_inside", "w", "SUB\\..\\NEW.TXT", "w/NEW.TXT", 0},
        WriteCase{"outside_dot_dot_above", "w", "..\\NEW.TXT", nullptr, ENOENT},
        WriteCase{"outside_rooted", "w", "\\NEW.TXT", "c/NEW.TXT", 0},
        WriteCase{"outside_rooted_dot_dot_above", "w", "\\..\\NEW.TXT", nullptr, ENOENT},
        WriteCase{"outside_link_out", "w", "LINKOUT\\NEW.TXT", nullptr, EXDEV},
        WriteCase{"outside_link_into_the_drive", "w", "LINKIN\\NEW.TXT", "c/IN/NEW.TXT", 0},
        // Below a link out of the drive the working directory is, really, out: outside
        // every drive.
        WriteCase{"below_a_link_relative", "c/DOWN", "SUB\\NEW.TXT", "out/SUB/NEW.TXT", 0},
        WriteCase{"below_a_link_dot_dot", "c/DOWN", "..\\NEW.TXT", nullptr, ENOENT},
        WriteCase{"below_a_link_rooted", "c/DOWN", "\\NEW.TXT", "c/NEW.TXT", 0},
        WriteCase{"below_a_link_rooted_link_out", "c/DOWN", "\\LINKOUT\\NEW.TXT", nullptr,
                  EXDEV}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnnamedCase {
  const char* name;
  const char* cwd;
  const char* path;
  Unnamed why;
};

class WhyUnnamed : public DosWrites {};

// Each form of ".." above a root, and the paths that name nothing for another reason.
TEST_F(WhyUnnamed, SaysWhichRootAPathClimbsAbove) {
  drives_.set_drive('D', t_.at("c/IN"));
  const UnnamedCase cases[] = {
      {"rooted", "c/work", "\\..\\X", Unnamed::kAboveRoot},
      {"rooted_with_a_blank", "c/work", "\\.. \\X", Unnamed::kAboveRoot},
      {"other_drive", "c/work", "D:\\..\\X", Unnamed::kAboveRoot},
      {"other_drive_relative_is_at_its_root", "c/work", "D:..\\X", Unnamed::kAboveRoot},
      {"relative_past_the_root", "c/work", "..\\..\\X", Unnamed::kAboveRoot},
      {"current_drive_relative_past_the_root", "c/work", "C:..\\..\\X", Unnamed::kAboveRoot},
      {"from_outside_every_drive", "w", "..\\X", Unnamed::kAboveWorkingDirectory},
      {"rooted_from_outside_every_drive", "w", "\\..\\X", Unnamed::kAboveRoot},
      {"after_a_missing_directory", "c/work", "NOWHERE\\..\\X", Unnamed::kAfterNoDirectory},
      {"no_drive", "c/work", "E:\\X", Unnamed::kNoDrive},
      {"empty", "c/work", "", Unnamed::kEmpty},
      {"named", "c/work", "..\\X", Unnamed::kNamed},
  };
  for (const UnnamedCase& c : cases) {
    CwdGuard here(t_.at(c.cwd));
    Dos dos(drives_);
    EXPECT_EQ(dos.why_unnamed(c.path), c.why) << c.name;
    EXPECT_EQ(dos.host_path(c.path).empty(), c.why != Unnamed::kNamed) << c.name;
  }
}

}  // namespace
}  // namespace qz::test
