// QZTBLCHK and the run journal: a run or an undo that did not end is a problem that
// names its command line and QZTBLUND, a journal that cannot be read is a problem, and
// the journal of a run that ended is a note saying what QZTBLUND would put back.
#include <gtest/gtest.h>

#include <map>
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

  TempDir dir;
  DriveEnv drives;
};

const std::string kSummary =
    "C:\\QZSYS: 2 tables, 2 installed; 1 problem, 0 notes; checked under the product's lock.\n";

TEST_F(CheckJournal, RunThatDidNotEndIsAProblem) {
  {
    // Begun and never finished, as a run that was killed leaves it.
    Dos dos(drives);
    run_journal j;
    j.dos = &dos;
    j.out = standard_stream(1);
    j.drive = 'C';
    j.command_line = "QZTBLINS CC";
    ASSERT_TRUE(begin_journal(j));
  }
  RunResult r = check();
  EXPECT_EQ(r.out,
            ".qzjournal: problem: the run QZTBLINS CC did not end; the next QZTBLINS, QZTBLREM or "
            "QZTBLUND rolls it back; mend: QZTBLUND\n" +
                kSummary);
  EXPECT_EQ(r.status, 1);
}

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
