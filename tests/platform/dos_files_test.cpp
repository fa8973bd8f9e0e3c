// File services by path and handle: the access tests, open, read, close, delete, text
// output and directory locks. The tests run as root, so read-only must come from the
// owner-write bit and not from what the host would let root do.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// Drive D holds a writable and a read-only file, a directory and links to them.
class DosFiles : public ::testing::Test {
 protected:
  // The modes are set after the writing. GROUPW's 0466 lacks the owner-write bit 0200 though group
  // and others may write, and OWNERW's 0200 has nothing but that bit, so the two tell a test of
  // the owner's bit from a test of any write bit. OpenTest lists this directory in full: an entry
  // added here must be added there too.
  DosFiles() {
    drives_.set_drive('D', t_.at("d"));
    t_.write_text("d/RW", "rw");
    t_.write_text("d/RO", "ro");
    t_.chmod("d/RO", 0444);
    t_.write_text("d/GROUPW", "group");  // others may write, the owner may not
    t_.chmod("d/GROUPW", 0466);
    t_.write_text("d/OWNERW", "owner");
    t_.chmod("d/OWNERW", 0200);
    t_.mkdir("d/DIR");
    fs::create_symlink(t_.at("d/RW"), t_.at("d/LINK"));
    fs::create_symlink(t_.at("d/RO"), t_.at("d/ROLINK"));
    fs::create_symlink(t_.at("d/nowhere"), t_.at("d/DANGLE"));
  }

  // Prints text into the text file at path.
  void print_to(const char* path, bool append, const char* text) {
    // A failed ASSERT leaves only this helper, and the calling test runs on. The file is closed
    // before the caller looks at its content.
    std::unique_ptr<Output> f = dos_.open_text(path, append);
    ASSERT_NE(f, nullptr) << path;
    put(f.get(), text);
    ASSERT_TRUE(f->close());
  }

  // Reads from where the handle stands until read gives 0 at the end or -1 on failure. Both end
  // the loop, so a handle that is not open gives an empty string. The handle stays open.
  std::string content(int h) {
    std::string s;
    char buf[64];
    long n;
    while ((n = dos_.read(h, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }

  // The order matters: members are built from top to bottom and destroyed in reverse, so drives_
  // exists before dos_ is made from it and outlives it. The constructor sets drive D only after
  // dos_ is built, so dos_ must look drives up when asked.
  TempDir t_;
  DriveEnv drives_;
  Dos dos_{drives_};
};

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores.
struct AccessCase {
  const char* name;
  const char* path;
  Access exists;
  Access write;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside that of DosFiles.
class AccessTest : public DosFiles, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, ExistenceAndWriteAccess) {
  EXPECT_EQ(dos_.access(GetParam().path, AccessMode::kExists), GetParam().exists);
  EXPECT_EQ(dos_.access(GetParam().path, AccessMode::kWrite), GetParam().write);
}

// A link answers for its target, and a dangling one counts as no file. A directory exists but is
// never writable, whatever its mode lets the host do.
INSTANTIATE_TEST_SUITE_P(
    Files, AccessTest,
    ::testing::Values(AccessCase{"writable", "D:\\RW", Access::kGranted, Access::kGranted},
                      AccessCase{"lower_case_name", "d:\\rw", Access::kGranted, Access::kGranted},
                      AccessCase{"read_only", "D:\\RO", Access::kGranted, Access::kDenied},
                      AccessCase{"group_write_only", "D:\\GROUPW", Access::kGranted, Access::kDenied},
                      AccessCase{"owner_write_only", "D:\\OWNERW", Access::kGranted, Access::kGranted},
                      AccessCase{"directory", "D:\\DIR", Access::kGranted, Access::kDenied},
                      AccessCase{"link_to_writable", "D:\\LINK", Access::kGranted, Access::kGranted},
                      AccessCase{"link_to_read_only", "D:\\ROLINK", Access::kGranted, Access::kDenied},
                      AccessCase{"dangling_link", "D:\\DANGLE", Access::kNoFile, Access::kNoFile},
                      AccessCase{"missing", "D:\\MISSING", Access::kNoFile, Access::kNoFile},
                      AccessCase{"missing_directory", "D:\\NODIR\\F", Access::kNoFile, Access::kNoFile},
                      AccessCase{"file_as_directory", "D:\\RW\\F", Access::kNoFile, Access::kNoFile},
                      AccessCase{"no_such_drive", "Q:\\RW", Access::kNoFile, Access::kNoFile},
                      AccessCase{"empty_path", "", Access::kNoFile, Access::kNoFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a fault both modes are granted for D:\RW, so the answers here can come only from the
// injected errno.
TEST_F(DosFiles, HostRefusalIsDeniedAndAbsenceIsNoFile) {
  struct {
    int error;
    Access expected;
  } cases[] = {{EACCES, Access::kDenied}, {EPERM, Access::kDenied}, {ENOENT, Access::kNoFile}};
  for (const auto& c : cases) {
    FaultEnv env(drives_);
    Dos dos(env);
    for (AccessMode mode : {AccessMode::kExists, AccessMode::kWrite}) {
      // The fault is set anew for each mode, before the access that is to meet it.
      env.fail_at(1, {Op::kStat}, c.error);
      EXPECT_EQ(dos.access("D:\\RW", mode), c.expected) << "errno " << c.error;
    }
  }
}

// The three flags are the expected outcomes of kRead, kReadWrite and kReadWriteCreate, in that
// order.
struct Opening {
  const char* name;
  const char* path;
  bool read;
  bool read_write;
  bool create;
};

class OpenTest : public DosFiles, public ::testing::WithParamInterface<Opening> {};

TEST_P(OpenTest, WhichModesAreGranted) {
  const Opening& c = GetParam();
  // Closes what it opened at once, so that no mode is tried while a handle from the one before is
  // still open.
  auto granted = [&](OpenMode mode) {
    int h = dos_.open(c.path, mode);
    if (h >= 0) dos_.close(h);
    return h >= 0;
  };
  EXPECT_EQ(granted(OpenMode::kRead), c.read);
  EXPECT_EQ(granted(OpenMode::kReadWrite), c.read_write);
  EXPECT_EQ(granted(OpenMode::kReadWriteCreate), c.create);
  // Opening never changes what is on the disk.
  EXPECT_EQ(t_.read_text("d/RW"), "rw");
  EXPECT_EQ(t_.read_text("d/RO"), "ro");
  // The row "missing" is granted its create, yet MISSING is not among the entries: opening alone
  // makes no file.
  EXPECT_EQ(entries_of(t_.at("d")),
            (std::vector<std::string>{"DANGLE", "DIR", "GROUPW", "LINK", "OWNERW", "RO", "ROLINK",
                                      "RW"}));
}

// Create helps only where the file is missing but its directory exists. It does not get round a
// read-only file, a directory or a missing drive.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenTest,
    ::testing::Values(Opening{"writable", "D:\\RW", true, true, true},
                      Opening{"read_only", "D:\\RO", true, false, false},
                      Opening{"group_write_only", "D:\\GROUPW", true, false, false},
                      Opening{"directory", "D:\\DIR", false, false, false},
                      Opening{"link_to_writable", "D:\\LINK", true, true, true},
                      Opening{"link_to_read_only", "D:\\ROLINK", true, false, false},
                      Opening{"missing", "D:\\MISSING", false, false, true},
                      Opening{"missing_directory", "D:\\NODIR\\F", false, false, false},
                      Opening{"file_as_directory", "D:\\RW\\F", false, false, false},
                      Opening{"no_such_drive", "Q:\\RW", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The handle is valid while nothing is on the disk. A run that opens its output and gives up
// before replace therefore leaves no empty file behind.
TEST_F(DosFiles, CreatingLeavesNoFileUntilTheFirstReplace) {
  int h = dos_.open("D:\\NEW.LD4", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  char buf[4];
  EXPECT_EQ(dos_.read(h, buf, sizeof buf), 0);  // reads as empty
  EXPECT_FALSE(t_.exists("d/NEW.LD4"));
  EXPECT_TRUE(dos_.is_open(h));
  dos_.close(h);
  EXPECT_FALSE(t_.exists("d/NEW.LD4"));
}

// Create keeps the old content readable through the new handle, so a program can read a file and
// then replace it.
TEST_F(DosFiles, CreatingDoesNotEmptyAnExistingFile) {
  int h = dos_.open("D:\\RW", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  EXPECT_EQ(content(h), "rw");
}

// From 0666 the mask 022 leaves 0644 and 027 leaves 0640. The names carry the mask in decimal,
// NEW0, NEW18 and NEW23, so each pass makes a new file and none inherits an earlier mode.
TEST_F(DosFiles, CreatedFileHasReadWritePermissionLessTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
    UmaskGuard guard(mask);
    std::string name = "D:\\NEW" + std::to_string(mask);
    int h = dos_.open(name.c_str(), OpenMode::kReadWriteCreate);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(dos_.replace(h, "x", 1));
    dos_.close(h);
    EXPECT_EQ(mode_of(t_.at("d/NEW" + std::to_string(mask))), 0666u & ~mask) << "umask " << mask;
  }
}

TEST_F(DosFiles, BytesAreNotConverted) {
  // The length is given because the string holds a zero byte: built from the literal alone it
  // would end after three bytes. The others are those a text mode might change, such as CR LF and
  // 0x1A, the DOS end-of-file mark.
  const std::string raw("\r\n\x1A\0\xFF\n\r", 7);
  int h = dos_.open("D:\\BIN", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(dos_.replace(h, raw.data(), raw.size()));
  dos_.close(h);
  EXPECT_EQ(t_.read_text("d/BIN"), raw);
  h = dos_.open("D:\\BIN", OpenMode::kRead);
  EXPECT_EQ(content(h), raw);
}

// Of ten bytes the first read takes 4, the second asks for 16 and gets the 6 that are left, and
// the third gets 0, which means the end and not an error.
TEST_F(DosFiles, ReadGivesFewerBytesOnlyAtTheEnd) {
  t_.write_text("d/TEN", "0123456789");
  int h = dos_.open("D:\\TEN", OpenMode::kRead);
  char buf[16];
  EXPECT_EQ(dos_.read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(dos_.read(h, buf, 16), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(dos_.read(h, buf, 16), 0);
}

// Closing a handle that is not open, or closing one twice, must do no harm, while read answers -1
// and replace false.
TEST_F(DosFiles, HandlesThatAreNotOpen) {
  char buf[4];
  EXPECT_EQ(dos_.read(-1, buf, 4), -1);
  EXPECT_EQ(dos_.read(7, buf, 4), -1);
  EXPECT_FALSE(dos_.is_open(-1));
  dos_.close(-1);
  int h = dos_.open("D:\\RW", OpenMode::kRead);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(dos_.is_open(h));
  dos_.close(h);
  EXPECT_FALSE(dos_.is_open(h));
  dos_.close(h);
  EXPECT_EQ(dos_.read(h, buf, 4), -1);
  EXPECT_FALSE(dos_.replace(h, "x", 1));
  EXPECT_EQ(t_.read_text("d/RW"), "rw");
}

// The second handle is read first, to show that each keeps its own file and position.
TEST_F(DosFiles, TwoHandlesAtOnce) {
  int a = dos_.open("D:\\RW", OpenMode::kRead);
  int b = dos_.open("D:\\RO", OpenMode::kRead);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(content(b), "ro");
  EXPECT_EQ(content(a), "rw");
}

// gone is the host's spelling, which may differ from the path: d:\rw removes RW. It is null where
// nothing may go.
struct Removal {
  const char* name;
  const char* path;
  bool result;
  const char* gone;      // the entry that the delete removes
};

class RemoveTest : public DosFiles, public ::testing::WithParamInterface<Removal> {};

TEST_P(RemoveTest, DeletesOnlyWritableRegularFiles) {
  // The listing is taken before the delete and compared whole after it, so a wrong entry removed
  // or a new one left behind also fails.
  std::vector<std::string> expected = entries_of(t_.at("d"));
  if (GetParam().gone != nullptr) std::erase(expected, std::string(GetParam().gone));
  EXPECT_EQ(dos_.remove(GetParam().path), GetParam().result);
  EXPECT_EQ(entries_of(t_.at("d")), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RemoveTest,
                         ::testing::Values(Removal{"writable", "D:\\RW", true, "RW"},
                                           Removal{"lower_case_name", "d:\\rw", true, "RW"},
                                           Removal{"read_only", "D:\\RO", false, nullptr},
                                           Removal{"group_write_only", "D:\\GROUPW", false, nullptr},
                                           Removal{"directory", "D:\\DIR", false, nullptr},
                                           Removal{"missing", "D:\\MISSING", false, nullptr},
                                           Removal{"dangling_link", "D:\\DANGLE", false, nullptr},
                                           Removal{"no_such_drive", "Q:\\RW", false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second path differs only in case and must reach the same file, which is emptied first
// because append is false.
TEST_F(DosFiles, TextOutputWritesCreatesAndEmpties) {
  print_to("D:\\OUT.TXT", false, "one\ntwo\n");
  EXPECT_EQ(t_.read_text("d/OUT.TXT"), "one\ntwo\n");
  print_to("d:\\out.txt", false, "new\n");
  EXPECT_EQ(t_.read_text("d/OUT.TXT"), "new\n");
}

// Appending under another case must find log.txt and not start a second file beside it. A file
// that is missing is made.
TEST_F(DosFiles, TextOutputAppendsToTheFileWhateverItsSpelling) {
  t_.write_text("d/log.txt", "first\n");
  print_to("D:\\LOG.TXT", true, "second\n");
  EXPECT_EQ(t_.read_text("d/log.txt"), "first\nsecond\n");
  EXPECT_FALSE(t_.exists("d/LOG.TXT"));
  print_to("D:\\FRESH.TXT", true, "made\n");
  EXPECT_EQ(t_.read_text("d/FRESH.TXT"), "made\n");
}

TEST_F(DosFiles, TextOutputRefusals) {
  for (bool append : {false, true}) {
    EXPECT_EQ(dos_.open_text("D:\\NODIR\\OUT.TXT", append), nullptr);
    EXPECT_EQ(dos_.open_text("D:\\DIR", append), nullptr);
    EXPECT_EQ(dos_.open_text("Q:\\OUT.TXT", append), nullptr);
    // Read-only for root too.
    EXPECT_EQ(dos_.open_text("D:\\RO", append), nullptr);
  }
  // A refused open without append must not have emptied the file on its way to the refusal.
  EXPECT_EQ(t_.read_text("d/RO"), "ro");
}

// The root and a directory below it are held by one Dos at the same time. A missing directory, a
// plain file and a drive that is not set are refused.
TEST_F(DosFiles, LockingADirectory) {
  EXPECT_EQ(dos_.lock_directory("D:\\"), Lock::kHeld);
  EXPECT_EQ(dos_.lock_directory("d:\\dir"), Lock::kHeld);
  EXPECT_EQ(dos_.lock_directory("D:\\MISSING"), Lock::kRefused);
  EXPECT_EQ(dos_.lock_directory("D:\\RW"), Lock::kRefused);
  EXPECT_EQ(dos_.lock_directory("Q:\\"), Lock::kRefused);
}

}  // namespace
}  // namespace qz::test
