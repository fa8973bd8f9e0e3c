// The journal's calls failing one at a time (every open, read, write, sync, rename,
// unlink, link, mkdir, rmdir, list and stat in turn), with hard links and without:
// while install and remove write their journal, while a run rolls back an interrupted
// one, and while QZTBLUND undoes the last run. Each run ends with a clear message and
// status 1 or as if nothing had failed, no file is lost, and a clean undo or run
// afterwards completes.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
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

const std::set<Op> kEveryOp = {Op::kOpen,   Op::kRead, Op::kWrite, Op::kSync,
                               Op::kRename, Op::kUnlink, Op::kMakeLink, Op::kMakeDirectory,
                               Op::kRemoveDirectory,  Op::kList, Op::kStat};

const std::string kFolder = std::string("C:\\QZSYS\\") + kJournalFolderName;
const std::string kNotBegun = "Unable to write the journal " + kFolder + "; nothing was changed.\n";
const std::string kUnreadable = "Unable to read the journal " + kFolder + "\\JOURNAL.\n";
const std::string kNotCompleted =
    "Unable to complete the journal " + kFolder + "; this run cannot be undone.\n";

struct JournalCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  int installed;  // of the applications QA to QF, the first ones
  bool links = true;
  std::vector<std::string> earlier = {};  // install: a run of this prefix goes before
};
std::ostream& operator<<(std::ostream& os, const JournalCase& c) { return os << c.name; }

std::string command_of(const JournalCase& c) {
  std::string line = c.tool == Tool::kInstall ? "QZTBLINS" : "QZTBLREM";
  for (const std::string& a : c.args) line += " " + a;
  return line;
}

// Whether a file outside the journal had been renamed into place before the call
// that failed: the run had begun to change the product.
bool changed_before_failure(const FaultEnv& env) {
  for (std::size_t i = 0; i < env.failed_entry(); ++i) {
    const std::string& call = env.log()[i];
    if (call.rfind("rename ", 0) != 0) continue;
    std::string to = call.substr(call.rfind(' ') + 1);
    if (to.find(std::string("/") + kJournalFolder + "/") == std::string::npos) return true;
  }
  return false;
}

class JournalFaults : public testing::TestWithParam<JournalCase> {
 protected:
  void SetUp() override {
    const JournalCase& c = GetParam();
    put_files(start_, mesh_files(mesh_of(6, c.installed, 40)));
    for (const std::string& prefix : c.earlier) {
      ASSERT_EQ(clean(Tool::kInstall, start_, {prefix}).status, 0);
    }
    before_ = start_.snapshot();
    copy_state(start_, done_);
    RunResult r = clean(c.tool, done_, c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    output_ = r.out;
    after_ = done_.snapshot();
  }

  RunResult clean(Tool tool, const TempDir& dir, const std::vector<std::string>& args) {
    RootEnv host(dir.path(), GetParam().links);
    return run_tool(tool, host, args);
  }

  // Runs tool on a copy of `state` in dir_ with the k-th call failing (only the
  // journal folder's calls with `journal_only`). false once no call was left to fail.
  bool run_failing(const TempDir& state, Tool tool, const std::vector<std::string>& args,
                   std::size_t k, bool journal_only, RunResult* r, bool* changed_before) {
    copy_state(state, dir_);
    RootEnv host(dir_.path(), GetParam().links);
    FaultEnv env(host);
    if (journal_only) env.count_only(inside_journal());
    env.fail_at(k, kEveryOp);
    *r = run_tool(tool, env, args);
    *changed_before = env.failed() && changed_before_failure(env);
    return env.failed();
  }

  TempDir start_;  // the product before the run, with any earlier journal
  TempDir done_;   // after one clean run
  TempDir dir_;
  Files before_;
  Files after_;
  std::string output_;
};

// Writing the journal: a run that cannot begin it changes nothing and leaves the
// earlier journal; one that cannot complete it keeps its changes, without an undo.
TEST_P(JournalFaults, WhileTheRunWritesItsJournal) {
  const JournalCase& c = GetParam();
  const journal_summary earlier = summary_of(start_);
  int not_begun = 0;
  int not_completed = 0;
  for (std::size_t k = 1;; ++k) {
    RunResult r;
    bool changed = false;
    if (!run_failing(start_, c.tool, c.args, k, true, &r, &changed)) break;
    SCOPED_TRACE("failing journal call " + std::to_string(k));
    const Files now = dir_.snapshot();
    const journal_summary left = summary_of(dir_);
    if (r.status == 0) {
      EXPECT_EQ(r.out, output_);
      EXPECT_EQ(differences(now, after_), "");
      EXPECT_EQ(left.state, JournalState::kComplete);
      EXPECT_EQ(left.command_line, command_of(c));
    } else if (!changed) {
      // The journal could not be begun, or not even looked at.
      ++not_begun;
      EXPECT_EQ(r.status, 1);
      const std::string& line =
          r.out.find(kUnreadable) != std::string::npos ? kUnreadable : kNotBegun;
      EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << r.out;
      EXPECT_EQ(differences(now, before_), "") << r.out;
      EXPECT_EQ(left.state, earlier.state);
      EXPECT_EQ(left.command_line, earlier.command_line);
    } else {
      ++not_completed;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, output_ + kNotCompleted);
      EXPECT_EQ(differences(now, after_), "");
      EXPECT_EQ(left.state, JournalState::kNone);
    }
    // Whatever was left, a clean run ends where one whole run ends; an undo then gives
    // the product from before it.
    RunResult again = clean(c.tool, dir_, c.args);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(differences(dir_.snapshot(), after_), "") << again.out;
    if (r.status == 0 || !changed) {
      RunResult undo = clean(Tool::kUndo, dir_, {});
      EXPECT_EQ(undo.status, 0) << undo.out;
      EXPECT_EQ(differences(dir_.snapshot(), before_), "") << undo.out;
    }
  }
  EXPECT_GT(not_begun, 3);
  EXPECT_GT(not_completed, 0);
}

// Rolling back a killed run: a rollback that cannot finish names what it could not do
// and keeps the journal, and the next undo finishes it.
TEST_P(JournalFaults, WhileARunIsRolledBack) {
  const JournalCase& c = GetParam();
  std::vector<std::size_t> part_way;
  for (std::size_t n = 1;; ++n) {
    copy_state(start_, dir_);
    if (!killed_run(c.tool, dir_.path(), c.args, n, c.links)) break;
    if (summary_of(dir_).state == JournalState::kIncomplete && dir_.snapshot() != before_) {
      part_way.push_back(n);
    }
  }
  ASSERT_FALSE(part_way.empty());
  TempDir killed;
  copy_state(start_, killed);
  ASSERT_TRUE(killed_run(c.tool, killed.path(), c.args, part_way[part_way.size() / 2], c.links));
  const std::string rolled_back = "Rolled back the interrupted run " + command_of(c) + "\n";
  int stopped = 0;
  for (std::size_t k = 1;; ++k) {
    RunResult r;
    bool changed = false;
    if (!run_failing(killed, Tool::kUndo, {}, k, false, &r, &changed)) break;
    SCOPED_TRACE("failing call " + std::to_string(k) + " of the rollback");
    expect_old_or_new(dir_.snapshot(), before_, after_);
    if (r.status == 0) {
      EXPECT_EQ(r.out, rolled_back);
      EXPECT_EQ(differences(without_temporaries(dir_.snapshot()), before_), "");
      EXPECT_EQ(summary_of(dir_).state, JournalState::kNone);
      continue;
    }
    ++stopped;
    EXPECT_EQ(r.status, 1);
    const bool one_of = r.out.rfind("Unable to restore C:\\QZSYS\\", 0) == 0 ||
                        r.out == "Unable to remove the journal " + kFolder + ".\n" ||
                        r.out == kUnreadable ||
                        r.out == "Directory: C:\\QZSYS missing or no access.\n";
    EXPECT_TRUE(one_of) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(summary_of(dir_).state, JournalState::kIncomplete);
    RunResult undo = clean(Tool::kUndo, dir_, {});
    EXPECT_EQ(undo.out, rolled_back);
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(differences(without_temporaries(dir_.snapshot()), before_), "");
  }
  EXPECT_GT(stopped, 5);
}

// Undoing: a failure before the first file is put back undoes nothing; one after it
// leaves the journal undoing, and the next undo finishes.
TEST_P(JournalFaults, WhileTheLastRunIsUndone) {
  TempDir reference;
  copy_state(done_, reference);
  const std::string undone = clean(Tool::kUndo, reference, {}).out;
  int nothing_undone = 0;
  int part_undone = 0;
  for (std::size_t k = 1;; ++k) {
    RunResult r;
    bool changed = false;
    if (!run_failing(done_, Tool::kUndo, {}, k, false, &r, &changed)) break;
    SCOPED_TRACE("failing call " + std::to_string(k) + " of the undo");
    const Files now = dir_.snapshot();
    expect_old_or_new(now, before_, after_);
    const journal_summary left = summary_of(dir_);
    if (r.status == 0) {
      EXPECT_EQ(r.out, undone);
      EXPECT_EQ(differences(without_temporaries(now), before_), "");
      EXPECT_EQ(left.state, JournalState::kNone);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    if (r.out.ends_with("; nothing was undone.\n") ||
        r.out == "Directory: C:\\QZSYS missing or no access.\n" ||
        r.out == kUnreadable) {
      ++nothing_undone;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      EXPECT_EQ(differences(without_temporaries(now), after_), "") << r.out;
      EXPECT_EQ(left.state, JournalState::kComplete) << r.out;
    } else {
      ++part_undone;
      // The lines of the files put back, then the one that names what failed.
      std::size_t cut = r.out.rfind('\n', r.out.size() - 2);
      cut = cut == std::string::npos ? 0 : cut + 1;
      const std::string last = r.out.substr(cut);
      EXPECT_TRUE(last.rfind("Unable to restore C:\\QZSYS\\", 0) == 0 ||
                  last == "Unable to remove the journal " + kFolder + ".\n")
          << r.out;
      EXPECT_TRUE(undone.starts_with(r.out.substr(0, cut))) << r.out;
      EXPECT_EQ(left.state, JournalState::kUndoing) << r.out;
    }
    RunResult undo = clean(Tool::kUndo, dir_, {});
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_EQ(differences(without_temporaries(dir_.snapshot()), before_), "") << undo.out;
  }
  EXPECT_GT(nothing_undone, 3);
  EXPECT_GT(part_undone, 3);
}

// The journal's folder cannot be made durable once its record is in place (each sync
// of .qzjournal fails from then on): the run changes nothing, and an undo undoes
// nothing, since a power loss could take the record they would rely on.
TEST_P(JournalFaults, WhenTheRecordCannotBeMadeDurable) {
  const JournalCase& c = GetParam();
  auto failing_syncs = [this](FaultEnv& env) {
    env.on_call([this](Op op, const std::string& path) {
      bool recorded = fs::exists(dir_.at(std::string("QZSYS/") + kJournalFolder + "/JOURNAL"));
      return op == Op::kSync && recorded && path.ends_with(kJournalFolder) ? EIO : 0;
    });
  };
  const journal_summary earlier = summary_of(start_);
  copy_state(start_, dir_);
  {
    RootEnv host(dir_.path(), c.links);
    FaultEnv env(host);
    failing_syncs(env);
    RunResult r = run_tool(c.tool, env, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(kNotBegun), std::string::npos) << r.out;
    EXPECT_EQ(differences(dir_.snapshot(), before_), "") << r.out;
    EXPECT_EQ(summary_of(dir_).state, earlier.state);
    EXPECT_EQ(summary_of(dir_).command_line, earlier.command_line);
  }
  copy_state(done_, dir_);
  RootEnv host(dir_.path(), c.links);
  FaultEnv env(host);
  failing_syncs(env);
  RunResult undo = run_tool(Tool::kUndo, env, {});
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.out, "Unable to write the journal " + kFolder + "; nothing was undone.\n");
  EXPECT_EQ(differences(dir_.snapshot(), after_), "");
  EXPECT_EQ(summary_of(dir_).state, JournalState::kComplete);
}

const JournalCase kCases[] = {
    {"install", Tool::kInstall, {"QF"}, 5},
    {"remove", Tool::kRemove, {"QC"}, 6},
    {"install_without_links", Tool::kInstall, {"QF"}, 5, false},
    {"remove_without_links", Tool::kRemove, {"QC"}, 6, false},
    {"install_after_another", Tool::kInstall, {"QF"}, 4, true, {"QE"}},
    {"install_after_another_without_links", Tool::kInstall, {"QF"}, 4, false, {"QE"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, JournalFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<JournalCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
