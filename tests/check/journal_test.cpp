// QZTBLCHK and the run journal: a run or an undo that did not end is a problem that
// names its command line and QZTBLUND, a journal that cannot be read is a problem, and
// the journal of a run that ended is a note saying what QZTBLUND would put back.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "lib/platform/dos.h"
#include "lib/tool/journal.h"
#include "tests/check/pair_product.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

class CheckJournal : public testing::Test {
 protected:
  void SetUp() override {
    write_product(dir, linked_pair());
    drives.set_drive('C', dir.path());
  }
  // Runs the check and expects the product to be exactly as it was.
  RunResult check() {
    std::map<std::string, Bytes> before = dir.snapshot();
    RunResult r = run_program(QZTBLCHK_PATH, {}, dir.path(), {{"QZ_DRIVE_C", dir.path()}});
    EXPECT_EQ(dir.snapshot(), before) << "the check changed the product";
    return r;
  }
  // The journal of a run of command over dos, begun as a run begins it.
  static run_journal begun(Dos& dos, const std::string& command) {
    run_journal j;
    j.dos = &dos;
    j.out = standard_stream(1);
    j.drive = 'C';
    j.command_line = command;
    EXPECT_TRUE(begin_journal(j));
    return j;
  }

  TempDir dir;
  DriveEnv drives;
};

const std::string kSummary =
    "C:\\QZSYS: 2 tables, 2 installed; 1 problem, 0 notes; checked under the product's lock.\n";

TEST_F(CheckJournal, RunThatDidNotEndIsAProblem) {
  {
    // Begun and never finished, as a run that was killed leaves it.
    Dos dos(drives);
    static_cast<void>(begun(dos, "QZTBLINS CC"));
  }
  RunResult r = check();
  EXPECT_EQ(r.out,
            ".qzjournal: problem: the run QZTBLINS CC did not end; the next QZTBLINS, QZTBLREM or "
            "QZTBLUND rolls it back; mend: QZTBLUND\n" +
                kSummary);
  EXPECT_EQ(r.status, 1);
}

// A table that a problem is found in gets QZTBLUND as its mend exactly when QZTBLUND
// would give it its content from before the journal's run now: an interrupted run is
// rolled back whatever its files hold; the undo of a run that ended puts its files back
// only while each holds what the run left.
struct UndoMendCase {
  std::string name;
  bool finished;       // the run ended, its journal complete
  bool changed_since;  // BB's table written again after the run
  bool read_only;      // BB's table made read-only after the run
  std::string lines;   // the check's lines about BB's table and the journal
  std::string counts;  // the summary's counts of problems and notes
};

std::ostream& operator<<(std::ostream& os, const UndoMendCase& c) { return os << c.name; }

class CheckUndoMend : public CheckJournal, public testing::WithParamInterface<UndoMendCase> {};

const std::string kCutBravo = "QZBBTABL.LD4: problem: not loaded: Table Format Error";
const std::string kUndoable =
    ".qzjournal: note: the last run, QZTBLREM BB, can be undone: QZTBLUND would put back "
    "C:\\QZSYS\\QZBBTABL.LD4\n";
// Where QZTBLUND would refuse, the check says why in its words, and promises no undo.
const std::string kNotUndoable = ".qzjournal: note: the last run, QZTBLREM BB, cannot be undone: ";

TEST_P(CheckUndoMend, IsQZTBLUNDWhereItPutsTheTableBack) {
  const UndoMendCase& c = GetParam();
  {
    // A run that cuts BB's table short, as a faulty or a forced write could.
    Dos dos(drives);
    run_journal j = begun(dos, "QZTBLREM BB");
    const Bytes cut{'B', 'R', 'A', 'V', 'O'};
    int h = dos.open("C:\\QZSYS\\QZBBTABL.LD4", OpenMode::kReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(dos.replace(h, cut.data(), cut.size()));
    note_replaced(j, dos.handle_path(h), cut.data(), cut.size());
    dos.close(h);
    if (c.finished) {
      ASSERT_TRUE(finish_journal(j));
    }
  }
  if (c.changed_since) dir.write_text("QZSYS/QZBBTABL.LD4", "BRAVO, edited");
  if (c.read_only) dir.chmod("QZSYS/QZBBTABL.LD4", 0444);
  RunResult r = check();
  std::string lines = c.lines;
  for (std::size_t at; (at = lines.find("{root}")) != std::string::npos;) {
    lines.replace(at, 6, dir.path() + "/QZSYS");
  }
  EXPECT_EQ(r.out, lines + "C:\\QZSYS: 2 tables, 2 installed; " + c.counts +
                       "; checked under the product's lock.\n");
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CheckUndoMend,
    testing::Values(
        UndoMendCase{"interrupted_run", false, false, false,
                     kCutBravo + "; mend: QZTBLUND\n" +
                         ".qzjournal: problem: the run QZTBLREM BB did not end; the next QZTBLINS, "
                         "QZTBLREM or QZTBLUND rolls it back; mend: QZTBLUND\n",
                     "2 problems, 0 notes"},
        UndoMendCase{"interrupted_run_changed_since", false, true, false,
                     kCutBravo + "; mend: QZTBLUND\n" +
                         ".qzjournal: problem: the run QZTBLREM BB did not end; the next QZTBLINS, "
                         "QZTBLREM or QZTBLUND rolls it back; mend: QZTBLUND\n",
                     "2 problems, 0 notes"},
        UndoMendCase{"ended_run", true, false, false, kCutBravo + "; mend: QZTBLUND\n" + kUndoable,
                     "1 problem, 1 note"},
        // QZTBLUND would say the table has changed since the run, and undo nothing.
        UndoMendCase{"ended_run_changed_since", true, true, false,
                     kCutBravo + "\n" + kNotUndoable + "C:\\QZSYS\\QZBBTABL.LD4 has changed since "
                                                       "QZTBLREM BB\n",
                     "1 problem, 1 note"},
        // QZTBLUND would say it is read-only; chmod mends that first.
        UndoMendCase{"ended_run_read_only", true, false, true,
                     "QZBBTABL.LD4: problem: can't obtain access: the tools will not load it; "
                     "mend: chmod u+w '{root}/QZBBTABL.LD4'\n" +
                         kCutBravo + "\n" + kNotUndoable + "C:\\QZSYS\\QZBBTABL.LD4 is read-only\n",
                     "2 problems, 1 note"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CheckJournal, JournalThatCannotBeReadIsAProblem) {
  dir.write_text("QZSYS/.qzjournal/JOURNAL", "not a journal\n");
  RunResult r = check();
  EXPECT_EQ(r.out,
            ".qzjournal: problem: the run journal cannot be read; QZTBLINS, QZTBLREM and QZTBLUND "
            "will not run\n" +
                kSummary);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace qz::test
