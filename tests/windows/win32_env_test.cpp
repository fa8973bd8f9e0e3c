// The Windows Env under Wine: the Env contract's scripts as the POSIX and memory Envs
// answer them, but for what Windows decides otherwise; the rules that differ on
// Windows, each a case; the sample job run by the built programs ending as on Linux;
// runs ended by TerminateProcess rolled back by the next run; a Ctrl-C removing the
// temporary files of the process it ends.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/memory_env.h"
#include "lib/platform/replace_file.h"
#include "preview/preview_tool.h"
#include "tests/install/sample_product.h"
#include "tests/platform/env_scripts.h"
#include "tests/support/capture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/tool_run.h"

namespace qz::test {
namespace {

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Where a script's answer on Windows is not the POSIX one, by script and note number,
// with Windows' answer and why.
struct Difference {
  const char* script;
  std::size_t note;
  const char* windows;
};
const Difference kDifferences[] = {
    // Permission bits: a file is 0666, or 0444 when read-only; a directory 0777; no
    // set-id bits and no owners to give.
    {"TemporaryFilesAndModes", 7, "438 0 0"},
    {"TemporaryFilesAndModes", 11, "438"},
    {"HeldDirectories", 7, "438"},
    {"HeldDirectories", 26, "438"},
    {"PathsAndListing", 11, "dir mode 511 size - links -"},
    {"FoldersInHeldDirectories", 11, "511 dir"},
    // Windows replaces no open file: the rename closes this process's handle on the old
    // B first, which then reads nothing.
    {"Renaming", 12, ""},
    // A file removed while open keeps its name, and counts it, until its last handle
    // goes.
    {"LinksAndRemoval", 10, "file mode 438 size 1 links 2"},
};

class Win32Alike : public testing::TestWithParam<Script> {};

TEST_P(Win32Alike, WindowsAnswersAsMemoryButWhereWindowsDecidesOtherwise) {
  TempDir dir;
  Notes host;
  GetParam().run(host_env(), dir.path(), host);
  // Memory as a POSIX host with no umask, whose answers the POSIX Env gives too.
  MemoryEnv memory;
  memory.set_umask(0);
  ASSERT_TRUE(memory.put_directory("/r", 0777));
  Notes expected;
  GetParam().run(memory, "/r", expected);
  for (const Difference& d : kDifferences) {
    if (std::strcmp(d.script, GetParam().name) == 0 && d.note < expected.size()) {
      expected[d.note] = d.windows;
    }
  }
  ASSERT_EQ(host.size(), expected.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    EXPECT_EQ(host[i], expected[i]) << "note " << i;
  }
  EXPECT_EQ(memory.files("/r"), dir.snapshot());
}

INSTANTIATE_TEST_SUITE_P(Scripts, Win32Alike, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

void set_read_only(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

bool read_only(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_EQ(host_env().list(dir, &names), 0);
  std::sort(names.begin(), names.end());
  return names;
}

// Drive C is the test's folder, the product directory C:\QZSYS in it.
class WindowsRules : public testing::Test {
 protected:
  WindowsRules() {
    drives_.set_drive('C', t_.path());
    t_.write_text("QZSYS/T.LD4", "old");
  }
  std::string table() const { return t_.at("QZSYS/T.LD4"); }

  TempDir t_;
  DriveEnv drives_;
};

// The drives are the host's own: C:\QZSYS is C:\QZSYS, a drive the host lacks is
// none, and QZ_DRIVE_x still maps a letter to a folder.
TEST_F(WindowsRules, DrivesAreTheRealDrivesUnlessAVariableMapsOne) {
  Env& env = host_env();
  EXPECT_EQ(env.default_drive_root('C'), "/c");
  Dos dos(env);
  EXPECT_EQ(dos.host_path("C:\\QZSYS\\T.LD4"), "/c/QZSYS/T.LD4");
  EXPECT_EQ(env.shown_path("/c/QZSYS/T.LD4"), "C:\\QZSYS\\T.LD4");
  char missing = 0;
  for (char letter = 'Y'; letter > 'C' && missing == 0; --letter) {
    if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(dos.host_path((std::string(1, missing) + ":\\X").c_str()), "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"QZ_DRIVE_D", wide(t_.path()).c_str()));
  Dos mapped(env);
  EXPECT_EQ(mapped.host_path("D:\\QZSYS\\T.LD4"), env.own_path(t_.at("QZSYS/T.LD4")));
  EXPECT_EQ(env.own_path("C:\\QZSYS\\..\\X"), "/c/X");
  EXPECT_EQ(mapped.access("D:\\QZSYS\\T.LD4", AccessMode::kWrite), Access::kGranted);
  SetEnvironmentVariableW(L"QZ_DRIVE_D", nullptr);
}

// Read-only is the read-only attribute, checked by the tools before any write.
TEST_F(WindowsRules, TheReadOnlyAttributeRefusesEveryWrite) {
  set_read_only(table());
  Dos dos(drives_);
  EXPECT_EQ(dos.access("C:\\QZSYS\\T.LD4", AccessMode::kExists), Access::kGranted);
  EXPECT_EQ(dos.access("C:\\QZSYS\\T.LD4", AccessMode::kWrite), Access::kDenied);
  EXPECT_EQ(dos.last_error(), EACCES);
  EXPECT_EQ(dos.open("C:\\QZSYS\\T.LD4", OpenMode::kReadWrite), -1);
  EXPECT_EQ(dos.last_error(), EACCES);
  EXPECT_FALSE(dos.remove("C:\\QZSYS\\T.LD4"));
  EXPECT_EQ(dos.open_text("C:\\QZSYS\\T.LD4", false), nullptr);
  EXPECT_EQ(host_env().may_write(table()), -EACCES);
  EXPECT_EQ(t_.read_text("QZSYS/T.LD4"), "old");
  EXPECT_TRUE(read_only(table()));
}

// The note of a read-only table gives its path and the fix in Windows words.
TEST_F(WindowsRules, TheNoteOfAReadOnlyTableSaysAttrib) {
  write_sample(t_);
  const std::string table_of_tables = t_.at("QZSYS/QZTABTAB.LD4");
  set_read_only(table_of_tables);
  const std::map<std::string, Bytes> before = t_.snapshot();
  RunResult r = run_program(QZTBLINS_PATH, {"IN"}, t_.path(), {{"QZ_DRIVE_C", t_.path()}});
  EXPECT_EQ(r.status, 1);
  const std::string shown = host_env().shown_path(host_env().own_path(table_of_tables));
  EXPECT_EQ(shown.rfind("C:\\", 0), 0u) << shown;
  EXPECT_NE(r.err.find(shown + ": Permission denied; read-only: attrib -R " + shown), std::string::npos)
      << r.err;
  EXPECT_EQ(t_.snapshot(), before);
}

// A replacement goes through a temporary file beside the table, flushed and put in
// its place with this process's own handle on the table closed first; the table's
// read-only attribute, the only permission it has, is the old one's.
TEST_F(WindowsRules, AReplacementPutsTheNewFileInPlaceOfTheOpenTable) {
  Dos dos(drives_);
  int h = dos.open("C:\\QZSYS\\T.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(dos.replace(h, "new", 3));
  EXPECT_EQ(t_.read_text("QZSYS/T.LD4"), "new");
  ASSERT_TRUE(dos.replace(h, "newer", 5)) << dos.last_error();
  dos.close(h);
  EXPECT_EQ(t_.read_text("QZSYS/T.LD4"), "newer");
  EXPECT_EQ(names_in(t_.at("QZSYS")), (std::vector<std::string>{"T.LD4"}));
}

// Only while the name still names the file that was read (volume serial and file
// index), or, for a table being made, nothing: a file put in its place meanwhile is
// left as it is. (Windows lets no other program replace a file this run holds open;
// this process's own rename closes its handle first.)
TEST_F(WindowsRules, AReplacementRefusesAFilePutInPlaceOfTheTable) {
  Dos dos(drives_);
  int made = dos.open("C:\\QZSYS\\NEW.LD4", OpenMode::kReadWriteCreate);
  ASSERT_GE(made, 0);
  t_.write_text("QZSYS/NEW.LD4", "other");
  EXPECT_FALSE(dos.replace(made, "new", 3));
  EXPECT_EQ(dos.last_error(), EEXIST);
  int h = dos.open("C:\\QZSYS\\T.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  t_.write_text("QZSYS/OTHER", "other");
  ASSERT_EQ(host_env().rename(t_.at("QZSYS/OTHER"), table()), 0);
  EXPECT_FALSE(dos.replace(h, "new", 3));
  EXPECT_EQ(t_.read_text("QZSYS/T.LD4"), "other");
  EXPECT_EQ(t_.read_text("QZSYS/NEW.LD4"), "other");
  EXPECT_EQ(names_in(t_.at("QZSYS")), (std::vector<std::string>{"NEW.LD4", "T.LD4"}));
}

// Another program that holds the table open without FILE_SHARE_DELETE keeps it: the
// replacement fails with the table as it was and no temporary file left.
TEST_F(WindowsRules, ATableHeldOpenByAnotherProgramIsNotReplaced) {
  HANDLE other = CreateFileW(wide(table()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Dos dos(drives_);
  int h = dos.open("C:\\QZSYS\\T.LD4", OpenMode::kReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(dos.replace(h, "new", 3));
  CloseHandle(other);
  EXPECT_EQ(t_.read_text("QZSYS/T.LD4"), "old");
  EXPECT_EQ(names_in(t_.at("QZSYS")), (std::vector<std::string>{"T.LD4"}));
}

// The directory of a table opened to be replaced is held without FILE_SHARE_DELETE:
// nobody renames it away while the run goes on.
TEST_F(WindowsRules, AHeldDirectoryCannotBeRenamed) {
  const std::wstring from = wide(t_.at("QZSYS"));
  const std::wstring to = wide(t_.at("MOVED"));
  {
    Dos dos(drives_);
    ASSERT_GE(dos.open("C:\\QZSYS\\T.LD4", OpenMode::kReadWrite), 0);
    EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
  }
  EXPECT_TRUE(MoveFileW(from.c_str(), to.c_str()));
}

// The lock is LockFileEx on .qzlock, held by its handle: another run waits for it.
TEST_F(WindowsRules, TheLockIsHeldOnTheLockFile) {
  Env& env = host_env();
  bool made = false;
  {
    Dos first(drives_);
    ASSERT_EQ(first.lock_directory("C:\\QZSYS"), Lock::kHeld);
    int fd = env.open_lock_file(t_.at("QZSYS/.qzlock"), &made);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(made);
    EXPECT_EQ(env.lock(fd, LockMode::kExclusive, 50), -EAGAIN);
    EXPECT_EQ(env.lock(fd, LockMode::kShared, 0), -EAGAIN);
    EXPECT_EQ(env.close(fd), 0);
  }
  int fd = env.open_lock_file(t_.at("QZSYS/.qzlock"), &made);
  EXPECT_EQ(env.lock(fd, LockMode::kExclusive, 0), 0);
  EXPECT_EQ(env.close(fd), 0);
}

// The journal keeps a table's content by a hard link (CreateHardLinkW), and by a copy
// where the volume has none (FAT answers ERROR_INVALID_FUNCTION).
class NoHardLinks : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  int make_link(const std::string&, const std::string&) override { return -ENOSYS; }
  int make_link_in(int, const std::string&, int, const std::string&) override { return -ENOSYS; }
};

TEST_F(WindowsRules, TheJournalLinksElseCopies) {
  Env& env = host_env();
  int dir = open_host_folder(env, t_.at("QZSYS"));
  ASSERT_GE(dir, 0);
  EXPECT_EQ(save_host_file_in(env, dir, "T.LD4", dir, "LINKED"), SaveResult::kLinked);
  FileInfo info;
  ASSERT_EQ(env.stat(t_.at("QZSYS/LINKED"), &info), 0);
  EXPECT_EQ(info.links, 2u);
  NoHardLinks fat(env);
  EXPECT_EQ(save_host_file_in(fat, dir, "T.LD4", dir, "COPIED"), SaveResult::kCopied);
  close_host_folder(env, dir);
  ASSERT_EQ(env.stat(t_.at("QZSYS/COPIED"), &info), 0);
  EXPECT_EQ(info.links, 1u);
  EXPECT_EQ(t_.read_text("QZSYS/COPIED"), "old");
}

// Name bytes are the OEM code page's both ways: 0x81 is u-umlaut in code page 437.
TEST_F(WindowsRules, NamesAreInTheOemCodePage) {
  if (GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page here is " << GetOEMCP() << ", not 437";
  Env& env = host_env();
  const std::string name = "\x81" "BER.LD4";
  int fd = env.open_write(t_.at("QZSYS/" + name), WriteMode::kTruncate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env.close(fd), 0);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((wide(t_.at("QZSYS")) + L"\\\u00FC*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), L"\u00FC" L"BER.LD4");
  FindClose(search);
  EXPECT_EQ(names_in(t_.at("QZSYS")), (std::vector<std::string>{"T.LD4", name}));
  // The command line too: the program gets the name DOS wrote, and prints it so.
  RunResult r = run_program(QZTBLTXT_PATH, {t_.at("QZSYS/\x81" "MISSING")}, t_.path());
  EXPECT_NE(r.err.find("\x81" "MISSING"), std::string::npos) << r.err;
}

// DOS device names name no file: NUL discards, the others are refused, whatever the
// extension and the case.
TEST_F(WindowsRules, DeviceNamesInPathsAreNoFiles) {
  Env& env = host_env();
  int fd = env.open_write(t_.at("QZSYS/NUL"), WriteMode::kTruncate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env.write(fd, "gone", 4), 4);
  EXPECT_EQ(env.close(fd), 0);
  for (const char* device : {"CON", "PRN", "AUX", "COM1", "LPT9", "con.log", "Aux .txt"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(env.open_write(t_.at("QZSYS/") + device, WriteMode::kAppend), -EACCES);
    EXPECT_EQ(env.open_read(t_.at("QZSYS/") + device), -EACCES);
  }
  for (const char* name : {"COM", "COM0", "LPT10", "NULL", "CONSOLE"}) {
    SCOPED_TRACE(name);
    fd = env.open_write(t_.at("QZSYS/") + name, WriteMode::kTruncate);
    EXPECT_GE(fd, 0);
    env.close(fd);
  }
  EXPECT_EQ(names_in(t_.at("QZSYS")),
            (std::vector<std::string>{"COM", "COM0", "CONSOLE", "LPT10", "NULL", "T.LD4"}));
}

// The programs' messages end their lines with CR LF on standard output and in the
// redirected file, as DOS text mode wrote them; NUL takes a redirection and keeps
// nothing, CON is refused as a file that cannot be opened.
TEST_F(WindowsRules, MessagesEndTheirLinesWithCrLf) {
  write_sample(t_);
  const std::map<std::string, std::string> drive = {{"QZ_DRIVE_C", t_.path()}};
  StartedProgram started = start_windows_program(QZTBLINS_PATH, {"ZZ"}, t_.path(), drive);
  RunResult plain = finish_windows_program(started);
  ASSERT_FALSE(plain.out.empty());
  EXPECT_NE(plain.out.find("\r\n"), std::string::npos);
  EXPECT_EQ(replaced(plain.out, "\r\n", "").find('\n'), std::string::npos) << plain.out;
  RunResult redirected = run_program(QZTBLINS_PATH, {"ZZ", ">ZZ.LOG"}, t_.path(), drive);
  EXPECT_EQ(redirected.status, plain.status);
  EXPECT_EQ(redirected.out, "");
  EXPECT_EQ(t_.read_text("ZZ.LOG"), plain.out);
  RunResult discarded = run_program(QZTBLINS_PATH, {"ZZ", ">NUL"}, t_.path(), drive);
  EXPECT_EQ(discarded.status, plain.status);
  EXPECT_EQ(discarded.out, "");
  EXPECT_FALSE(t_.exists("NUL"));
  RunResult console = run_program(QZTBLINS_PATH, {"ZZ", ">CON"}, t_.path(), drive);
  EXPECT_NE(console.out, "");
}

// What a run left in a product, but for the journal's folder and the lock file.
std::map<std::string, Bytes> product_files(std::map<std::string, Bytes> files) {
  for (auto it = files.begin(); it != files.end();) {
    bool kept = it->first.find(".qzjournal") == std::string::npos &&
                it->first.find(".qzlock") == std::string::npos;
    it = kept ? std::next(it) : files.erase(it);
  }
  return files;
}

std::string lf(const std::string& text) { return replaced(text, "\r\n", "\n"); }

struct JobStep {
  const char* program;
  std::vector<std::string> args;
};

// The sample job: preview, install, install again, remove, undo.
const JobStep kSampleJob[] = {
    {"QZTBLPRV", {"QZTBLINS", "IN"}}, {"QZTBLINS", {"IN"}}, {"QZTBLINS", {"IN"}},
    {"QZTBLREM", {"IN"}},             {"QZTBLUND", {}},
};

std::string built(const std::string& program) {
  if (program == "QZTBLPRV") return QZTBLPRV_PATH;
  if (program == "QZTBLINS") return QZTBLINS_PATH;
  if (program == "QZTBLREM") return QZTBLREM_PATH;
  return QZTBLUND_PATH;
}

// One step in process over env, as the Linux programs run it (the memory Env answers
// as the Linux host does).
RunResult in_process(const JobStep& step, Env& env) {
  const std::string name = step.program;
  if (name == "QZTBLINS") return run_tool(Tool::kInstall, env, step.args);
  if (name == "QZTBLREM") return run_tool(Tool::kRemove, env, step.args);
  if (name == "QZTBLUND") return run_tool(Tool::kUndo, env, step.args);
  std::vector<std::string> words{name};
  words.insert(words.end(), step.args.begin(), step.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Captured out;
  Captured err;
  RunResult r;
  r.status = preview_main(static_cast<int>(words.size()), argv.data(), env, out.stream(), err.stream());
  r.out = out.take();
  r.err = err.take();
  return r;
}

// The built programs on a Windows disk print and leave byte for byte what the Linux
// programs do, line ends aside.
TEST(WindowsPrograms, TheSampleJobEndsAsOnLinux) {
  TempDir disk;
  write_sample(disk);
  MemoryEnv memory;
  for (const auto& [path, bytes] : sample_product()) ASSERT_TRUE(memory.put_file("/r/" + path, bytes));
  ASSERT_TRUE(memory.set_cwd("/r"));
  DriveEnv linux_like(memory);
  linux_like.set_drive('C', "/r");
  for (const JobStep& step : kSampleJob) {
    SCOPED_TRACE(std::string(step.program) + (step.args.empty() ? "" : " " + step.args.back()));
    RunResult expected = in_process(step, linux_like);
    StartedProgram started =
        start_windows_program(built(step.program), step.args, disk.path(), {{"QZ_DRIVE_C", disk.path()}});
    RunResult r = finish_windows_program(started);
    EXPECT_EQ(r.status, expected.status);
    EXPECT_EQ(lf(r.out), expected.out);
    EXPECT_EQ(r.out.find('\n'), r.out.find("\r\n") + 1) << "CR LF line ends";
    EXPECT_EQ(product_files(disk.snapshot()), product_files(memory.files("/r")));
  }
}

// A run ended by TerminateProcess at points across its calls leaves each table old or
// new, and a journal that the next run rolls back: that run then ends as one run on
// the untouched product would.
TEST(WindowsPrograms, ARunEndedByTerminateProcessIsRolledBackByTheNext) {
  const std::map<std::string, Bytes> before = sample_product();
  std::map<std::string, Bytes> after;
  {
    TempDir clean;
    write_sample(clean);
    ASSERT_EQ(run_program(QZTBLINS_PATH, {"IN"}, clean.path(), {{"QZ_DRIVE_C", clean.path()}}).status, 0);
    after = product_files(clean.snapshot());
  }
  for (int delay_ms : {0, 20, 40, 60, 80, 100, 130, 160, 200, 250, 300, 400}) {
    SCOPED_TRACE("ended after " + std::to_string(delay_ms) + " ms");
    TempDir disk;
    write_sample(disk);
    const std::map<std::string, std::string> drive = {{"QZ_DRIVE_C", disk.path()}};
    StartedProgram run = start_windows_program(QZTBLINS_PATH, {"IN"}, disk.path(), drive);
    ASSERT_NE(run.process, nullptr);
    Sleep(static_cast<DWORD>(delay_ms));
    TerminateProcess(run.process, 99);
    finish_windows_program(run);
    for (const auto& [path, bytes] : product_files(disk.snapshot())) {
      // The killed run's temporary files, which the next run removes.
      if (base_name(path)[0] == '.') continue;
      auto old_one = before.find(path);
      auto new_one = after.find(path);
      bool old_or_new = (old_one != before.end() && old_one->second == bytes) ||
                        (new_one != after.end() && new_one->second == bytes);
      EXPECT_TRUE(old_or_new) << path;
    }
    RunResult next = run_program(QZTBLINS_PATH, {"IN"}, disk.path(), drive);
    EXPECT_EQ(product_files(disk.snapshot()), after) << next.out;
  }
}

// The half of CtrlCRemovesTheTemporaryFilesOfTheRunItEnds that the Ctrl-C ends: it
// holds a temporary file open as a replacement does, says so, and waits.
TEST(WindowsConsole, ChildHoldingATemporaryFile) {
  if (std::getenv("QZ_CTRL_C_CHILD") == nullptr) {
    GTEST_SKIP() << "run by CtrlCRemovesTheTemporaryFilesOfTheRunItEnds in a process of its own";
  }
  int fd = host_env().create_temporary(".QZAATABL.LD4.1.1.tmp");
  ASSERT_GE(fd, 0);
  HANDLE ready = CreateFileW(L"ready", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(ready, INVALID_HANDLE_VALUE);
  CloseHandle(ready);
  Sleep(30000);
  HANDLE survived = CreateFileW(L"survived", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(survived);
}

BOOL WINAPI keep_going(DWORD) { return TRUE; }

// A Ctrl-C at the console ends a run with its temporary files removed, as the signals
// do on Linux. Wine gives the programs a console only under a terminal: ctest runs this
// case once more under script(1) (windows_env_test_console), where QZ_CONSOLE=1 makes a
// console that cannot take the Ctrl-C a failure, not a skip.
TEST(WindowsConsole, CtrlCRemovesTheTemporaryFilesOfTheRunItEnds) {
  TempDir dir;
  StartedProgram child = start_windows_program(
      WINDOWS_ENV_TEST_PATH, {"--gtest_filter=WindowsConsole.ChildHoldingATemporaryFile"},
      dir.path(), {{"QZ_CTRL_C_CHILD", "1"}});
  ASSERT_NE(child.process, nullptr);
  for (int waited = 0; !dir.exists("ready") && waited < 600; ++waited) Sleep(50);
  ASSERT_TRUE(dir.exists("ready")) << finish_windows_program(child).out;
  EXPECT_TRUE(dir.exists(".QZAATABL.LD4.1.1.tmp"));
  // This process takes the Ctrl-C too, and goes on.
  SetConsoleCtrlHandler(keep_going, TRUE);
  BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  DWORD error = GetLastError();
  if (!sent) TerminateProcess(child.process, 1);
  finish_windows_program(child);
  Sleep(200);  // the Ctrl-C's thread of this process, before its handler goes
  SetConsoleCtrlHandler(keep_going, FALSE);
  if (!sent) {
    std::string why = "no console to send a Ctrl-C through (error " + std::to_string(error) +
                      "): Wine makes one only under a terminal";
    if (std::getenv("QZ_CONSOLE") != nullptr) FAIL() << why;
    GTEST_SKIP() << why << "; windows_env_test_console runs this case under script(1)";
  }
  EXPECT_FALSE(dir.exists("survived")) << "the Ctrl-C did not end the run";
  EXPECT_FALSE(dir.exists(".QZAATABL.LD4.1.1.tmp"));
}

}  // namespace
}  // namespace qz::test
