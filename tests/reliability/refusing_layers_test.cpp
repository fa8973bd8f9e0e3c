// File systems that refuse some calls, as FAT volumes and others do, played by a file
// layer over memory: setting a mode or an owner (ENOSYS through FUSE, EPERM on the
// kernel's vfat), making a directory's entries durable (EINVAL), and locks
// (ENOLCK, EOPNOTSUPP, ENOSYS). A replacement goes on only where the new file has the
// old one's bits and owners already; a directory fsync that fails counts as written;
// a directory without locks stops the run with its own line, unless QZ_NO_LOCK=1.
#include <cerrno>
#include <cstring>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "lib/platform/memory_env.h"
#include "tests/install/sample_product.h"
#include "tests/reliability/mesh_product.h"
#include "tests/support/tool_run.h"
#include "text/table_text.h"

namespace qz::test {
namespace {

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w'};

// --- keeping permission bits and owners ---

struct KeepCase {
  std::string name;
  std::vector<Op> refused;  // the calls that fail
  int error;
  unsigned mode;            // of the file replaced; a new file gets 0644
  unsigned uid;             // its owner and group; a new file gets 0 and 0
  bool written;
};
std::ostream& operator<<(std::ostream& os, const KeepCase& c) { return os << c.name; }

class KeepAttributes : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepAttributes, ReplacesOnlyWhenTheNewFileHasThemAlready) {
  const KeepCase& c = GetParam();
  MemoryEnv memory;
  ASSERT_TRUE(memory.put_file("/T/TABLE.LD4", kOld, c.mode));
  ASSERT_TRUE(memory.change_owner("/T/TABLE.LD4", c.uid, c.uid));
  FaultEnv env(memory);
  env.on_call([&](Op op, const std::string&) {
    for (Op r : c.refused) {
      if (op == r) return c.error;
    }
    return 0;
  });
  Dos dos(env);
  int h = dos.open("C:\\T\\TABLE.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.replace(h, "new", 3), c.written);
  std::vector<std::uint8_t> now;
  ASSERT_TRUE(memory.read_file("/T/TABLE.LD4", &now));
  EXPECT_EQ(now, c.written ? kNew : kOld);
  FileInfo info;
  ASSERT_EQ(memory.stat("/T/TABLE.LD4", &info), 0);
  EXPECT_EQ(info.mode, c.mode) << "never more open than it was";
  EXPECT_EQ(info.uid, c.uid) << "never someone else's";
  EXPECT_EQ(info.gid, c.uid);
  EXPECT_EQ(memory.files("/T").size(), 1u) << "a temporary file was left";
  if (!c.written) {
    EXPECT_EQ(dos.last_error(), c.error);
  }
}

const KeepCase kKeepCases[] = {
    // FAT through FUSE: neither can be set, and every file has the mount's.
    {"fuse_fat_same", {Op::kSetMode, Op::kSetOwner}, ENOSYS, 0644, 0, true},
    {"fuse_fat_more_open", {Op::kSetMode, Op::kSetOwner}, ENOSYS, 0640, 0, false},
    {"vfat_same", {Op::kSetMode, Op::kSetOwner}, EPERM, 0644, 0, true},
    {"vfat_more_open", {Op::kSetMode, Op::kSetOwner}, EPERM, 0640, 0, false},
    // The new file is made 0600 before its bits are set: as closed as the table.
    {"vfat_owner_only", {Op::kSetMode, Op::kSetOwner}, EPERM, 0600, 0, true},
    {"no_modes_same", {Op::kSetMode}, EOPNOTSUPP, 0644, 0, true},
    {"no_modes_more_open", {Op::kSetMode}, ENOTSUP, 0604, 0, false},
    // The owner cannot be given: the file would be someone else's.
    {"owner_refused", {Op::kSetOwner}, EPERM, 0644, 4321, false},
    {"owner_unsupported", {Op::kSetOwner}, ENOSYS, 0644, 4321, false},
    // Other failures stop the replacement whatever the new file has.
    {"mode_io_error", {Op::kSetMode}, EIO, 0644, 0, false},
    {"owner_io_error", {Op::kSetOwner}, EIO, 0644, 4321, false},
};

INSTANTIATE_TEST_SUITE_P(Layers, KeepAttributes, testing::ValuesIn(kKeepCases),
                         [](const testing::TestParamInfo<KeepCase>& info) {
                           return info.param.name;
                         });

// --- whole runs ---

// A product in memory with drive C at /p; QZTBLDEL runs in /p/WORK.
void put_product(MemoryEnv& memory, const Files& files) {
  memory.set_variable("QZ_DRIVE_C", "/p");
  for (const auto& [path, bytes] : files) ASSERT_TRUE(memory.put_file("/p/" + path, bytes));
  ASSERT_TRUE(memory.put_directory("/p/WORK"));
}

struct ToolCall {
  Tool tool;
  std::vector<std::string> args;
  std::string cwd;
};

const std::vector<ToolCall> kSampleRuns = {
    {Tool::kInstall, {"IN"}, "/p"},
    {Tool::kInstall, {"IN", ">OUT.TXT"}, "/p"},
    {Tool::kRemove, {"IN"}, "/p"},
    {Tool::kUndo, {"/DC"}, "/p"},
    {Tool::kDelete, {"AR", "CPY"}, "/p/WORK"},
    {Tool::kText, {"/A", "/p/WORK/T.TXT", "/p/QZSYS/QZPYTABL.LD4"}, "/p"},
};

// Every run as on a file system that refuses nothing.
TEST(RefusingLayers, FatLikeLayerEndsRunsAsAnOrdinaryOne) {
  Files files = sample_product();
  std::string text =
      print_table_text(files.at(sample_table_file("PY")), table_kind::kApplication).text;
  files["WORK/T.TXT"] = Bytes(text.begin(), text.end());
  MemoryEnv plain;
  MemoryEnv fat;
  put_product(plain, files);
  put_product(fat, files);
  FaultEnv refusing(fat);
  std::vector<std::string> directories;
  refusing.on_call([&](Op op, const std::string& path) {
    if (op == Op::kSetMode || op == Op::kSetOwner) return ENOSYS;
    FileInfo info;
    if (op == Op::kSync && fat.stat(path, &info) == 0 && info.directory) {
      directories.push_back(path);
      return EINVAL;
    }
    return 0;
  });
  for (const ToolCall& run : kSampleRuns) {
    SCOPED_TRACE(run.args[0]);
    ASSERT_TRUE(plain.set_cwd(run.cwd));
    ASSERT_TRUE(fat.set_cwd(run.cwd));
    RunResult want = run_tool(run.tool, plain, run.args);
    RunResult got = run_tool(run.tool, refusing, run.args);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_EQ(differences(fat.files("/p"), plain.files("/p")), "");
  }
  EXPECT_FALSE(directories.empty()) << "no directory sync was refused";
}

// --- locks ---

struct LockCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  std::string cwd;
  std::string line;  // the one line of a run that stops
  std::string file;  // where it goes: "" standard output, else a file below /p
};
std::ostream& operator<<(std::ostream& os, const LockCase& c) { return os << c.name; }

const std::string kTail =
    " cannot be locked: its file system does not support locks; with QZ_NO_LOCK=1 the tools "
    "run without a lock.\n";

const LockCase kLockCases[] = {
    {"install", Tool::kInstall, {"QE"}, "/p", "Directory C:\\QZSYS" + kTail, ""},
    {"install_redirected", Tool::kInstall, {"QE", ">OUT.TXT"}, "/p",
     "Directory C:\\QZSYS" + kTail, "OUT.TXT"},
    {"remove", Tool::kRemove, {"QB"}, "/p", "Directory C:\\QZSYS" + kTail, ""},
    {"remove_on_drive_d", Tool::kRemove, {"/N2", "/DD"}, "/p", "Directory D:\\QZSYS" + kTail, ""},
    {"delete", Tool::kDelete, {"QB", "CPY"}, "/p/WORK", "Directory C:\\WORK" + kTail, ""},
};

class NoLocks : public testing::TestWithParam<std::tuple<LockCase, int>> {
 protected:
  void SetUp() override {
    files_ = mesh_files(mesh_of(5, 4, 10));
    files_["WORK/QZTABTAB.CPY"] = files_[kTableOfTables];
  }
  // A product whose file system answers every lock with error.
  void make(MemoryEnv& memory) {
    put_product(memory, files_);
    memory.set_variable("QZ_DRIVE_D", "/p");
  }
  static void refuse_locks(FaultEnv& env, int error) {
    env.on_call([error](Op op, const std::string&) { return op == Op::kLock ? error : 0; });
  }
  RunResult run(Env& env, MemoryEnv& memory) {
    const LockCase& c = std::get<0>(GetParam());
    EXPECT_TRUE(memory.set_cwd(c.cwd));
    return run_tool(c.tool, env, c.args);
  }

  Files files_;
};

TEST_P(NoLocks, StopTheRunBeforeItReadsATable) {
  const auto& [c, error] = GetParam();
  MemoryEnv memory;
  make(memory);
  Files before = memory.files("/p");
  FaultEnv env(memory);
  refuse_locks(env, error);
  RunResult r = run(env, memory);
  EXPECT_EQ(r.status, 1);
  if (c.file.empty()) {
    EXPECT_EQ(r.out, c.line);
  } else {
    EXPECT_EQ(r.out, "");
    std::vector<std::uint8_t> text;
    ASSERT_TRUE(memory.read_file("/p/" + c.file, &text));
    EXPECT_EQ(std::string(text.begin(), text.end()), c.line);
    before["OUT.TXT"] = text;
  }
  // The lock's own file is no part of the product.
  EXPECT_EQ(differences(without_lock_files(memory.files("/p")), before), "");
  for (const std::string& call : env.log()) {
    EXPECT_FALSE(call.starts_with("read ")) << "a table was read";
    EXPECT_EQ(call.find("TABL.LD4"), std::string::npos) << call;
    EXPECT_EQ(call.find("QZTABTAB"), std::string::npos) << call;
  }
}

// With the opt-out the run does all it would do where locks work, and says nothing
// about them.
TEST_P(NoLocks, QzNoLockRunsAsWithLocks) {
  const auto& [c, error] = GetParam();
  MemoryEnv locking;
  make(locking);
  RunResult want = run(locking, locking);
  MemoryEnv memory;
  make(memory);
  memory.set_variable("QZ_NO_LOCK", "1");
  FaultEnv env(memory);
  refuse_locks(env, error);
  RunResult got = run(env, memory);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(differences(memory.files("/p"), locking.files("/p")), "");
}

TEST_P(NoLocks, OnlyOneSaysToGoOn) {
  const auto& [c, error] = GetParam();
  for (const char* value : {"0", "yes", "true", " 1", "11"}) {
    SCOPED_TRACE(value);
    MemoryEnv memory;
    make(memory);
    memory.set_variable("QZ_NO_LOCK", value);
    FaultEnv env(memory);
    refuse_locks(env, error);
    RunResult r = run(env, memory);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.file.empty() ? c.line : "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, NoLocks,
    testing::Combine(testing::ValuesIn(kLockCases), testing::Values(ENOLCK, EOPNOTSUPP, ENOSYS)),
    [](const testing::TestParamInfo<std::tuple<LockCase, int>>& info) {
      return std::get<0>(info.param).name + "_" + strerrorname_np(std::get<1>(info.param));
    });

// A lock refused for another reason is no missing feature: the run says what it says
// of a directory it cannot lock, QZ_NO_LOCK or not.
TEST(RefusingLayers, OtherLockFailuresStayMissingOrNoAccess) {
  for (const char* no_lock : {"", "1"}) {
    SCOPED_TRACE(no_lock);
    MemoryEnv memory;
    put_product(memory, mesh_files(mesh_of(3, 2, 0)));
    memory.set_variable("QZ_NO_LOCK", no_lock);
    ASSERT_TRUE(memory.set_cwd("/p"));
    FaultEnv env(memory);
    env.on_call([](Op op, const std::string&) { return op == Op::kLock ? EIO : 0; });
    RunResult r = run_tool(Tool::kInstall, env, {"QC"});
    EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace qz::test
