// QZTBLCHK end to end: the built program on temporary product directories, the
// bundled sample among them; its command line, the runs that cannot check, the drive
// of /D in the mending commands, and who takes the product's lock.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/check/pair_product.h"
#include "tests/install/sample_product.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

const std::string kUsage =
    "Usage: QZTBLCHK /G /Dd\n"
    " where, optionally, /G prints the product as a Graphviz graph\n"
    " and d is drive of application\n";

const std::string kLocked = "; checked under the product's lock.\n";
// A product that no run has used yet has no lock file, and the check makes none.
const std::string kNoLockFile =
    "; read without the product's lock: there is no .qzlock, so no run is under way.\n";
const std::string kNotLocked =
    "; read without the product's lock, which only a user who may change the product takes.\n";

class CheckTool : public testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("QZ_DRIVE_C", dir.path());
    return run_program(QZTBLCHK_PATH, args, dir.path(), env);
  }
  // Runs it, its notes turned off, and expects the product to be exactly as it was
  // before and nothing on standard error.
  RunResult check(const std::vector<std::string>& args = {}) {
    std::map<std::string, Bytes> before = dir.snapshot();
    RunResult r = run(args, {{"QZ_QUIET", "1"}});
    EXPECT_EQ(dir.snapshot(), before) << "the check changed the product";
    EXPECT_EQ(r.err, "");
    return r;
  }

  TempDir dir;
};

// ---- The command line.

struct ArgsCase {
  std::string name;
  std::vector<std::string> args;
};
std::ostream& operator<<(std::ostream& os, const ArgsCase& c) { return os << c.name; }
std::string args_name(const testing::TestParamInfo<ArgsCase>& info) { return info.param.name; }

class CheckUsage : public CheckTool, public testing::WithParamInterface<ArgsCase> {};

TEST_P(CheckUsage, PrintsTheUsageAndEndsWithStatusTwo) {
  write_product(dir, linked_pair());
  RunResult r = check(GetParam().args);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rejected, CheckUsage,
    testing::Values(ArgsCase{"other_switch", {"/X"}}, ArgsCase{"prefix", {"AA"}},
                    ArgsCase{"empty_argument", {""}}, ArgsCase{"slash_alone", {"/"}},
                    ArgsCase{"d_alone", {"/D"}}, ArgsCase{"d_with_two_letters", {"/DCE"}},
                    ArgsCase{"second_drive", {"/DC", "/DE"}}, ArgsCase{"g_with_a_letter", {"/GX"}},
                    ArgsCase{"second_graph", {"/G", "/g"}},
                    ArgsCase{"three_arguments", {"/G", "/DC", "/X"}}),
    args_name);

class CheckForms : public CheckTool, public testing::WithParamInterface<ArgsCase> {};

TEST_P(CheckForms, CheckTheProduct) {
  write_product(dir, linked_pair());
  RunResult r = check(GetParam().args);
  EXPECT_EQ(r.out, "C:\\QZSYS: 2 tables, 2 installed; 0 problems, 0 notes" + kLocked);
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Accepted, CheckForms,
                         testing::Values(ArgsCase{"no_argument", {}},
                                         ArgsCase{"drive_switch", {"/DC"}},
                                         ArgsCase{"drive_in_lower_case", {"/dc"}}),
                         args_name);

// ---- Products that cannot be checked.

TEST_F(CheckTool, CannotCheckWithoutATableOfTables) {
  ProductFiles files = linked_pair();
  files.erase("QZTABTAB.LD4");
  write_product(dir, files);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/G"}}) {
    RunResult r = check(args);
    EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(CheckTool, CannotCheckADriveWithoutARoot) {
  write_product(dir, linked_pair());
  RunResult r = run({"/DE"}, {{"QZ_DRIVE_E", ""}});
  EXPECT_EQ(r.out, "File: E:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
  EXPECT_EQ(r.status, 2);
}

// ---- The drive.

TEST_F(CheckTool, MendingCommandsNameTheDriveOfTheDSwitch) {
  TempDir product;
  ProductFiles files = linked_pair();
  files["QZBBTABL.LD4"] = table_file_bytes(bravo_missing_an_entry());
  write_product(product, files);
  RunResult r = run({"/de"}, {{"QZ_DRIVE_E", product.path()}});
  EXPECT_EQ(r.out,
            "QZBBTABL.LD4: problem: AA (1) file 1 field 2 belongs to block 1 of BB (2), which does "
            "not list it; mend: QZTBLINS BB /DE\n"
            "E:\\QZSYS: 2 tables, 2 installed; 1 problem, 0 notes" +
                kLocked);
  EXPECT_EQ(r.status, 1);
}

// ---- The sample product.

const std::string kSampleNotes =
    "QZGLTABL.LD4: note: number 4, which is not installed, is named by 1 reference block; mend: "
    "QZTBLINS IN or QZTBLREM /N4\n"
    "QZINTABL.LD4: note: not installed: no slot holds IN\n"
    "QZPYTABL.LD4: note: number 4, which is not installed, is named by 1 entry; mend: QZTBLINS IN "
    "or QZTBLREM /N4\n"
    "QZAPNAME.LD4: note: the application-names file is there; QZTBLINS deletes it\n"
    "C:\\QZSYS: 4 tables, 3 installed; 0 problems, 4 notes";

// The last run, as the run journal holds it, is a note.
const std::string kInstallJournal =
    ".qzjournal: note: the last run, QZTBLINS IN, can be undone: QZTBLUND would put back "
    "C:\\QZSYS\\QZTABTAB.LD4, C:\\QZSYS\\QZAPNAME.LD4, C:\\QZSYS\\QZARTABL.LD4, "
    "C:\\QZSYS\\QZGLTABL.LD4 and C:\\QZSYS\\QZINTABL.LD4\n";
const std::string kRemoveJournal =
    ".qzjournal: note: the last run, QZTBLREM IN, can be undone: QZTBLUND would put back "
    "C:\\QZSYS\\QZTABTAB.LD4, C:\\QZSYS\\QZARTABL.LD4, C:\\QZSYS\\QZGLTABL.LD4 and "
    "C:\\QZSYS\\QZPYTABL.LD4\n";
const int kJournalNotes = 1;

std::string notes(int n) { return std::to_string(n) + (n == 1 ? " note" : " notes"); }

TEST_F(CheckTool, FindsNoProblemInTheSampleBeforeAndAfterInstallingAndRemovingIn) {
  write_sample(dir);
  const auto listing = dir.entries();
  RunResult before = check();
  EXPECT_EQ(before.out, kSampleNotes + kNoLockFile);
  EXPECT_EQ(before.status, 0);
  EXPECT_EQ(dir.entries(), listing) << "the check made a file";

  std::map<std::string, std::string> env{{"QZ_DRIVE_C", dir.path()}};
  ASSERT_EQ(run_program(QZTBLINS_PATH, {"IN"}, dir.path(), env).status, 0);
  RunResult installed = check();
  EXPECT_EQ(installed.out, kInstallJournal + "C:\\QZSYS: 4 tables, 4 installed; 0 problems, " +
                               notes(kJournalNotes) + kLocked);
  EXPECT_EQ(installed.status, 0);

  ASSERT_EQ(run_program(QZTBLREM_PATH, {"IN"}, dir.path(), env).status, 0);
  RunResult removed = check();
  EXPECT_EQ(removed.out, "QZINTABL.LD4: note: not installed: no slot holds IN\n" + kRemoveJournal +
                             "C:\\QZSYS: 4 tables, 3 installed; 0 problems, " +
                             notes(1 + kJournalNotes) + kLocked);
  EXPECT_EQ(removed.status, 0);
}

// ---- The lock.

// Waits for a started program; -1 when it had not ended after a minute (it is then
// killed), which only a check stuck behind a lock it should not wait for would do.
int finish(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A check by a user who may not change the product takes no lock: a run that holds
// it is not waited for, and could not be held up.
TEST_F(CheckTool, ReaderTakesNoLockAndSaysSo) {
  write_product(dir, linked_pair());
  dir.chmod("QZSYS/QZTABTAB.LD4", 0444);  // so nobody may change the product
  dir.chmod("QZSYS/QZBBTABL.LD4", 0444);  // which is not the table's fault then
  DriveEnv drives;
  drives.set_drive('C', dir.path());
  Dos holder(drives);
  ASSERT_EQ(holder.lock_directory("C:\\QZSYS"), Lock::kHeld);
  char out_name[] = "/tmp/qzcheck.out.XXXXXX";
  int out = mkstemp(out_name);
  ASSERT_GE(out, 0);
  unlink(out_name);
  pid_t pid = spawn_program(QZTBLCHK_PATH, {}, dir.path(), {{"QZ_DRIVE_C", dir.path()}}, out);
  EXPECT_EQ(finish(pid), 0);
  std::string text(256, '\0');
  text.resize(static_cast<std::size_t>(pread(out, text.data(), text.size(), 0)));
  close(out);
  EXPECT_EQ(text, "C:\\QZSYS: 2 tables, 2 installed; 0 problems, 0 notes" + kNotLocked);
}

// A check by a user who may change the product waits for a run that holds the lock,
// so that it never sees the run half-way.
TEST_F(CheckTool, WriterWaitsForARunThatHoldsTheLock) {
  write_product(dir, linked_pair());
  DriveEnv drives;
  drives.set_drive('C', dir.path());
  auto holder = std::make_unique<Dos>(drives);
  ASSERT_EQ(holder->lock_directory("C:\\QZSYS"), Lock::kHeld);
  // Half-way through the "run" that holds the lock, BB lacks an entry.
  dir.write("QZSYS/QZBBTABL.LD4", table_file_bytes(bravo_missing_an_entry()));
  RunResult waited;
  std::thread checking([&] { waited = run({}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dir.write("QZSYS/QZBBTABL.LD4", table_file_bytes(bravo()));  // the run is done
  holder.reset();
  checking.join();
  EXPECT_EQ(waited.out, "C:\\QZSYS: 2 tables, 2 installed; 0 problems, 0 notes" + kLocked);
  EXPECT_EQ(waited.status, 0);
}

}  // namespace
}  // namespace qz::test
