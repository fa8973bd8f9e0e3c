// Replacing a file's content as a whole: the file holds its old bytes or its new
// bytes and nothing in between, keeps its permission bits and owner, and no
// temporary file outlives a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/support/host_fixture.h"
#include "lib/format/load_format.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "the old content, longer than the new one";

std::string new_content() {
  std::string s;
  for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// A host whose writes store nothing, or whose permission and owner calls fail.
class StubbornEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool zero_writes = false;
  bool fail_fchmod = false;
  bool fail_fchown = false;
  long write(int fd, const void* buf, std::size_t n) override {
    return zero_writes ? 0 : EnvWrapper::write(fd, buf, n);
  }
  int set_mode(int fd, unsigned mode) override {
    return fail_fchmod ? -EPERM : EnvWrapper::set_mode(fd, mode);
  }
  int set_owner(int fd, unsigned uid, unsigned gid) override {
    return fail_fchown ? -EPERM : EnvWrapper::set_owner(fd, uid, gid);
  }
};

class Replace : public ::testing::Test {
 protected:
  Replace() { drives_.set_drive('C', t_.path()); }

  void make_table(unsigned mode = 0640) {
    t_.write_text("T/TABLE.LD4", kOld);
    t_.chmod("T/TABLE.LD4", mode);
  }

  // Opens C:\T\TABLE.LD4 read-write through env and replaces it by `data`.
  int replace_in(Env& env, const std::string& data, OpenMode mode = OpenMode::kReadWrite) {
    Dos dos(env);
    int h = dos.open("C:\\T\\TABLE.LD4", mode);
    EXPECT_GE(h, 0);
    return dos.replace(h, data.data(), data.size()) ? 0 : -1;
  }

  std::vector<std::string> dir() { return entries_of(t_.at("T")); }

  TempDir t_;
  DriveEnv drives_;
};

class ReplaceMode : public Replace, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ReplaceMode, KeepsThePermissionBits) {
  UmaskGuard mask(077);  // a new file would get 0600
  make_table(GetParam());
  ASSERT_EQ(replace_in(drives_, "new"), 0);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "new");
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaceMode, ::testing::Values(0600u, 0640u, 0604u, 0666u, 0700u, 0755u),
                         [](const auto& info) { return "mode_" + std::to_string(info.param); });

TEST_F(Replace, KeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  make_table(0640);
  ASSERT_EQ(::chown(t_.at("T/TABLE.LD4").c_str(), 4321, 8765), 0);
  ASSERT_EQ(replace_in(drives_, "new"), 0);
  struct stat st;
  ASSERT_EQ(::stat(t_.at("T/TABLE.LD4").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Replace, KeepsSetGroupIdAcrossTheOwnerChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  make_table(02750);
  ASSERT_EQ(::chown(t_.at("T/TABLE.LD4").c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(t_.at("T/TABLE.LD4").c_str(), 02750), 0);
  ASSERT_EQ(replace_in(drives_, "new"), 0);
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), 02750u);
}

// The new file would be someone else's: the file stays as it was, its owner's.
TEST_F(Replace, OwnerThatCannotBeKeptStopsTheReplace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  make_table(0604);
  ASSERT_EQ(::chown(t_.at("T/TABLE.LD4").c_str(), 4321, 8765), 0);
  StubbornEnv env(drives_);
  env.fail_fchown = true;
  EXPECT_EQ(replace_in(env, "new"), -1);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), 0604u);
  struct stat st;
  ASSERT_EQ(::stat(t_.at("T/TABLE.LD4").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
}

TEST_F(Replace, RewritesTheFileALinkPointsAt) {
  make_table(0640);
  t_.mkdir("L");
  fs::create_symlink(t_.at("T/TABLE.LD4"), t_.at("L/LINK.LD4"));
  Dos dos(drives_);
  int h = dos.open("C:\\L\\LINK.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(dos.replace(h, "new", 3));
  EXPECT_TRUE(fs::is_symlink(t_.at("L/LINK.LD4")));
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "new");
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), 0640u);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
  EXPECT_EQ(entries_of(t_.at("L")), std::vector<std::string>{"LINK.LD4"});
}

TEST_F(Replace, ASecondReplaceThroughTheSameHandle) {
  make_table(0640);
  Dos dos(drives_);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
  ASSERT_TRUE(dos.replace(h, "first", 5));
  ASSERT_TRUE(dos.replace(h, "second", 6));
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "second");
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), 0640u);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
}

TEST_F(Replace, NothingLeavesAnEmptyFile) {
  make_table();
  ASSERT_EQ(replace_in(drives_, ""), 0);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "");
}

TEST_F(Replace, NeedsAReadWriteHandle) {
  make_table();
  Dos dos(drives_);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kRead);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(dos.replace(h, "new", 3));
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
}

TEST_F(Replace, WritesThatStoreNothingFail) {
  make_table();
  StubbornEnv env(drives_);
  env.zero_writes = true;
  EXPECT_EQ(replace_in(env, "new"), -1);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
}

TEST_F(Replace, PermissionsThatCannotBeKeptFail) {
  UmaskGuard mask(022);  // the new file is made 0644, more open than the table
  make_table(0640);
  StubbornEnv env(drives_);
  env.fail_fchmod = true;
  EXPECT_EQ(replace_in(env, "new"), -1);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  EXPECT_EQ(mode_of(t_.at("T/TABLE.LD4")), 0640u);
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
}

TEST_F(Replace, ShortWritesAreCompleted) {
  make_table();
  FaultEnv env(drives_);
  env.short_writes(7);
  ASSERT_EQ(replace_in(env, new_content()), 0);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), new_content());
}

TEST_F(Replace, WriteLoadFileReportsTheFailure) {
  make_table();
  FaultEnv env(drives_);
  Dos dos(env);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
  std::uint8_t data[4] = {1, 2, 3, 4};
  env.fail_at(1, {Op::kWrite}, ENOSPC);
  EXPECT_EQ(write_load_file(dos, h, data, 4, 0, 0, 0), 0);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  env.fail_at(0);
  EXPECT_EQ(write_load_file(dos, h, data, 4, 0, 0, 0), 1);
  EXPECT_EQ(t_.read(("T/TABLE.LD4")), encode_load_file(data, 4, 0, 0, 0));
}

// Fails each counted call of one replace in turn. Up to the rename the file must be
// exactly as it was; after it (making the directory entry durable) the new content
// counts as written.
struct Stepwise {
  const char* name;
  bool existing;       // the file existed before, or comes into being with the replace
  std::size_t limit;   // short writes of at most this many bytes (0: whole writes)
};

class ReplaceStep : public Replace, public ::testing::WithParamInterface<Stepwise> {
 protected:
  void reset() {
    fs::remove_all(t_.at("T"));
    t_.mkdir("T");
    if (GetParam().existing) make_table(0640);
  }

  // One replace of a fresh file whose k-th counted call fails (k = 0: none fails);
  // calls receives the counted calls that the replace made.
  int replace_failing(std::size_t k, std::vector<std::string>* calls = nullptr) {
    reset();
    FaultEnv env(drives_);
    env.short_writes(GetParam().limit);
    Dos dos(env);
    int h = dos.open("C:\\T\\TABLE.LD4",
                     GetParam().existing ? OpenMode::kReadWrite : OpenMode::kReadWriteCreate);
    EXPECT_GE(h, 0);
    std::size_t from = env.log().size();
    env.fail_at(k, kWriteOps, ENOSPC);
    std::string data = new_content();
    int r = dos.replace(h, data.data(), data.size()) ? 0 : -1;
    EXPECT_EQ(env.failed(), k != 0);
    if (calls != nullptr) {
      *calls = counted_calls(env.log(), from);
      EXPECT_EQ(calls->size(), env.counted());
    }
    return r;
  }
};

TEST_P(ReplaceStep, EveryFailingCallLeavesTheFileAsItWas) {
  std::vector<std::string> calls;
  ASSERT_EQ(replace_failing(0, &calls), 0);
  std::size_t rename_at = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("rename ", 0) == 0) rename_at = i + 1;
  }
  ASSERT_GT(rename_at, 2u) << "the new bytes go somewhere first";
  // The temporary file lies beside the file and reaches the disk before the rename.
  const std::string target = t_.at("T/TABLE.LD4");
  const std::string& rename = calls[rename_at - 1];
  ASSERT_GT(rename.size(), 7 + target.size() + 1);
  EXPECT_EQ(rename.substr(rename.size() - target.size()), target);
  std::string temp = rename.substr(7, rename.size() - 7 - target.size() - 1);
  EXPECT_EQ(fs::path(temp).parent_path(), fs::path(target).parent_path()) << rename;
  EXPECT_EQ(calls[0], "open " + temp);
  EXPECT_EQ(calls[rename_at - 2].rfind("sync ", 0), 0u) << calls[rename_at - 2];

  for (std::size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k) + ": " + calls[k - 1]);
    int r = replace_failing(k);
    if (k <= rename_at) {
      EXPECT_EQ(r, -1);
      if (GetParam().existing) {
        EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
        EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
        EXPECT_EQ(mode_of(target), 0640u);
      } else {
        EXPECT_EQ(dir(), std::vector<std::string>{});
      }
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});
      EXPECT_EQ(t_.read_text("T/TABLE.LD4"), new_content());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReplaceStep,
                         ::testing::Values(Stepwise{"existing_file", true, 0},
                                           Stepwise{"existing_file_short_writes", true, 64},
                                           Stepwise{"new_file", false, 0},
                                           Stepwise{"new_file_short_writes", false, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// Why a replace failed reaches the caller: the errno of the call that failed, not of
// the clean-up after it.
TEST_F(Replace, KeepsTheReasonOfTheFailedCall) {
  struct {
    Op op;
    int error;
  } cases[] = {{Op::kOpen, EACCES}, {Op::kWrite, ENOSPC}, {Op::kSync, EIO}, {Op::kRename, EXDEV}};
  for (const auto& c : cases) {
    make_table();
    FaultEnv env(drives_);
    Dos dos(env);
    int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
    ASSERT_GE(h, 0);
    env.fail_at(1, {c.op}, c.error);
    // The clean-up fails too, for another reason.
    env.on_call([](Op op, const std::string&) { return op == Op::kUnlink ? EBUSY : 0; });
    EXPECT_FALSE(dos.replace(h, "new", 3));
    EXPECT_EQ(dos.last_error(), c.error) << "failing op " << static_cast<int>(c.op);
    EXPECT_EQ(t_.read_text("T/TABLE.LD4"), kOld);
  }
}

TEST_F(Replace, RefusalsByTheRulesHaveTheirReasons) {
  make_table(0444);
  t_.mkdir("T/DIR");
  Dos dos(drives_);
  EXPECT_EQ(dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite), -1);
  EXPECT_EQ(dos.last_error(), EACCES);
  EXPECT_EQ(dos.open("C:\\T\\DIR", OpenMode::kRead), -1);
  EXPECT_EQ(dos.last_error(), EISDIR);
  EXPECT_EQ(dos.open("C:\\T\\MISSING", OpenMode::kRead), -1);
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_EQ(dos.open("Q:\\T\\TABLE.LD4", OpenMode::kRead), -1);
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_FALSE(dos.remove("C:\\T\\TABLE.LD4"));
  EXPECT_EQ(dos.last_error(), EACCES);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// Only the file that was opened is replaced. Another file put under its name after the
// open stays (ESTALE); a file to be created whose name came to be taken meanwhile is
// not put over the newcomer (EEXIST). A link out of the drive is not written through.
TEST_F(Replace, ReplacesOnlyTheFileThatWasOpened) {
  make_table();
  Dos dos(drives_);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  t_.write_text("T/OTHER", "put there meanwhile");
  fs::rename(t_.at("T/OTHER"), t_.at("T/TABLE.LD4"));
  EXPECT_FALSE(dos.replace(h, "new", 3));
  EXPECT_EQ(dos.last_error(), ESTALE);
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "put there meanwhile");
  EXPECT_EQ(dir(), std::vector<std::string>{"TABLE.LD4"});

  int created = dos.open("C:\\T\\NEW.LD4", OpenMode::kReadWriteCreate);
  ASSERT_GE(created, 0);
  t_.write_text("T/NEW.LD4", "made meanwhile");
  EXPECT_FALSE(dos.replace(created, "new", 3));
  EXPECT_EQ(dos.last_error(), EEXIST);
  EXPECT_EQ(t_.read_text("T/NEW.LD4"), "made meanwhile");
}

TEST_F(Replace, TheDirectoryHeldFromTheOpenIsTheOneWrittenInto) {
  make_table();
  Dos dos(drives_);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  fs::rename(t_.at("T"), t_.at("MOVED"));
  t_.mkdir("T");
  t_.write_text("T/TABLE.LD4", "a new directory's file");
  ASSERT_TRUE(dos.replace(h, "new", 3));
  EXPECT_EQ(t_.read_text("MOVED/TABLE.LD4"), "new");
  EXPECT_EQ(t_.read_text("T/TABLE.LD4"), "a new directory's file");
}

TEST_F(Replace, ALinkOutOfTheDriveIsReadButNotWritten) {
  TempDir outside;
  outside.write_text("TABLE.LD4", kOld);
  t_.mkdir("T");
  fs::create_symlink(outside.at("TABLE.LD4"), t_.at("T/LINK.LD4"));
  Dos dos(drives_);
  int r = dos.open("C:\\T\\LINK.LD4", OpenMode::kRead);
  EXPECT_GE(r, 0);
  EXPECT_EQ(dos.open("C:\\T\\LINK.LD4", OpenMode::kReadWrite), -1);
  EXPECT_EQ(dos.last_error(), EXDEV);
  EXPECT_EQ(outside.read_text("TABLE.LD4"), kOld);
}

}  // namespace
}  // namespace qz::test
