// Runs ended, as a kill would end them, right before each call that changes the disk:
// every step of QZTBLINS and QZTBLREM (their journal's included), of the rollback of
// such a killed run, and of QZTBLUND; with hard links, and without them (copies, as
// on FAT). From every such state QZTBLUND gives each file its bytes from before the
// killed run, and the killed command run again ends with the files of one
// uninterrupted run.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/tool/journal.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

RunResult clean_run(Tool tool, const std::string& root, const std::vector<std::string>& args,
                  bool links = true) {
  RootEnv host(root, links);
  return run_tool(tool, host, args);
}

struct KillCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  int installed;  // of the applications QA to QF, the first ones
  bool links = true;
};
std::ostream& operator<<(std::ostream& os, const KillCase& c) { return os << c.name; }

const std::string kInstallCommand = "QZTBLINS QF";

class KilledRun : public testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    before_ = mesh_files(mesh_of(6, GetParam().installed, 40));
    put_files(dir_, before_);
    RunResult r = clean_run(GetParam().tool, dir_.path(), GetParam().args, links());
    ASSERT_EQ(r.status, 0) << r.out;
    output_ = r.out;
    after_ = dir_.snapshot();
  }

  bool links() const { return GetParam().links; }

  // Runs the command on the product `before_` until it is killed at call n; false once
  // the run gets through.
  bool kill_at(std::size_t n) {
    put_files(dir_, before_);
    return killed_run(GetParam().tool, dir_.path(), GetParam().args, n, links());
  }

  TempDir dir_;
  TempDir copy_;
  Files before_;
  Files after_;
  std::string output_;
};

TEST_P(KilledRun, UndoGivesTheOldFilesAndTheSameCommandTheNewOnes) {
  const KillCase& c = GetParam();
  std::size_t n = 1;
  int part_way = 0;  // kills that left an incomplete journal and some files changed
  for (; kill_at(n); ++n) {
    SCOPED_TRACE("killed before changing call " + std::to_string(n));
    expect_old_or_new(dir_.snapshot(), before_, after_);
    const journal_summary killed = summary_of(dir_);
    part_way += killed.state == JournalState::kIncomplete && dir_.snapshot() != before_;
    copy_state(dir_, copy_);

    RunResult undo = clean_run(Tool::kUndo, dir_.path(), {}, links());
    EXPECT_EQ(differences(dir_.snapshot(), before_), "") << undo.out;
    if (killed.state == JournalState::kNone) {
      EXPECT_EQ(undo.status, 1);
      EXPECT_EQ(undo.out, "Nothing to undo in C:\\QZSYS.\n");
    } else {
      EXPECT_EQ(undo.status, 0) << undo.out;
    }
    EXPECT_EQ(summary_of(dir_).state, JournalState::kNone);

    RunResult again = clean_run(c.tool, copy_.path(), c.args, links());
    EXPECT_EQ(again.status, 0) << again.out;
    // Rolled back, or never begun: the same run again. Only a complete journal
    // means that the run had done it all.
    if (killed.state == JournalState::kIncomplete) {
      EXPECT_EQ(again.out,
                "Rolled back the interrupted run " + killed.command_line + "\n" + output_);
    } else if (killed.state == JournalState::kNone) {
      EXPECT_EQ(again.out, output_);
    }
    EXPECT_EQ(differences(without_temporaries(copy_.snapshot()), after_), "") << again.out;
  }
  EXPECT_GT(part_way, 5);  // killed all along the way, not only before or after it
}

// A rollback killed at each of its own steps: the next undo still gives the old files.
TEST_P(KilledRun, KilledRollbackIsTakenUpByTheNextRun) {
  const KillCase& c = GetParam();
  // The kills that leave an incomplete journal and some files changed; of those, one a
  // third and one two thirds of the way.
  std::vector<std::size_t> part_way;
  for (std::size_t n = 1; kill_at(n); ++n) {
    if (summary_of(dir_).state == JournalState::kIncomplete && dir_.snapshot() != before_) {
      part_way.push_back(n);
    }
  }
  ASSERT_GE(part_way.size(), 3u);
  for (std::size_t n : {part_way[part_way.size() / 3], part_way[2 * part_way.size() / 3]}) {
    ASSERT_TRUE(kill_at(n));
    TempDir killed;
    copy_state(dir_, killed);
    for (std::size_t m = 1;; ++m) {
      SCOPED_TRACE("run killed at " + std::to_string(n) + ", rollback at " + std::to_string(m));
      copy_state(killed, dir_);
      if (!killed_run(Tool::kUndo, dir_.path(), {}, m, links())) break;
      expect_old_or_new(dir_.snapshot(), before_, after_);
      copy_state(dir_, copy_);
      RunResult undo = clean_run(Tool::kUndo, dir_.path(), {}, links());
      EXPECT_EQ(differences(dir_.snapshot(), before_), "") << undo.out;
      RunResult again = clean_run(c.tool, copy_.path(), c.args, links());
      EXPECT_EQ(again.status, 0) << again.out;
      EXPECT_EQ(differences(without_temporaries(copy_.snapshot()), after_), "") << again.out;
    }
  }
}

// An undo killed at each of its steps: the next undo finishes it, and the next run of
// the command finishes it and then does its work again.
TEST_P(KilledRun, KilledUndoIsFinishedByTheNextRun) {
  const KillCase& c = GetParam();
  put_files(dir_, before_);
  ASSERT_EQ(clean_run(c.tool, dir_.path(), c.args, links()).status, 0);
  TempDir done;
  copy_state(dir_, done);
  std::size_t m = 1;
  for (;; ++m) {
    SCOPED_TRACE("undo killed before changing call " + std::to_string(m));
    copy_state(done, dir_);
    if (!killed_run(Tool::kUndo, dir_.path(), {}, m, links())) break;
    expect_old_or_new(dir_.snapshot(), before_, after_);
    const journal_summary killed = summary_of(dir_);
    copy_state(dir_, copy_);
    RunResult undo = clean_run(Tool::kUndo, dir_.path(), {}, links());
    EXPECT_EQ(undo.status, killed.state == JournalState::kNone ? 1 : 0) << undo.out;
    EXPECT_EQ(differences(dir_.snapshot(), before_), "") << undo.out;

    RunResult again = clean_run(c.tool, copy_.path(), c.args, links());
    EXPECT_EQ(again.status, 0) << again.out;
    if (killed.state == JournalState::kUndoing) {
      EXPECT_EQ(again.out,
                "Finished the interrupted undo of " + killed.command_line + "\n" + output_);
    } else if (killed.state == JournalState::kNone) {
      EXPECT_EQ(again.out, output_);
    }
    EXPECT_EQ(differences(without_temporaries(copy_.snapshot()), after_), "") << again.out;
  }
  EXPECT_GT(m, 5u);
}

const KillCase kCases[] = {
    {"install", Tool::kInstall, {"QF"}, 5},
    {"remove", Tool::kRemove, {"QC"}, 6},
    {"install_without_links", Tool::kInstall, {"QF"}, 5, false},
    {"remove_without_links", Tool::kRemove, {"QC"}, 6, false},
};

INSTANTIATE_TEST_SUITE_P(Tools, KilledRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           return info.param.name;
                         });

// With the journal of an earlier run in place, a run killed before its own journal is
// in force leaves that earlier one as it was: the undo then undoes the earlier run.
TEST(KilledRunAfterAnother, LeavesTheEarlierJournalUntilItsOwnIsInForce) {
  const Files start = mesh_files(mesh_of(6, 4, 40));
  TempDir dir;
  put_files(dir, start);
  ASSERT_EQ(clean_run(Tool::kInstall, dir.path(), {"QE"}).status, 0);
  TempDir earlier;
  copy_state(dir, earlier);
  const Files before = dir.snapshot();
  ASSERT_EQ(clean_run(Tool::kInstall, dir.path(), {"QF"}).status, 0);
  const Files after = dir.snapshot();
  int earlier_kept = 0;
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE("killed before changing call " + std::to_string(n));
    copy_state(earlier, dir);
    if (!killed_run(Tool::kInstall, dir.path(), {"QF"}, n)) break;
    expect_old_or_new(dir.snapshot(), before, after);
    const journal_summary killed = summary_of(dir);
    ASSERT_NE(killed.state, JournalState::kNone);
    RunResult undo = clean_run(Tool::kUndo, dir.path(), {});
    EXPECT_EQ(undo.status, 0) << undo.out;
    if (killed.command_line == "QZTBLINS QE") {
      ++earlier_kept;
      EXPECT_EQ(killed.state, JournalState::kComplete);
      EXPECT_EQ(differences(dir.snapshot(), start), "") << undo.out;
    } else {
      EXPECT_EQ(killed.command_line, kInstallCommand);
      EXPECT_EQ(differences(dir.snapshot(), before), "") << undo.out;
    }
  }
  EXPECT_GT(earlier_kept, 3);
}

}  // namespace
}  // namespace qz::test
