// Runs ended right before each call that changes the disk: every step of QZTBLINS
// and QZTBLREM (their journal's included), of the rollback of such an ended run, and of
// QZTBLUND; with hard links, and without them (copies, as on FAT). Ended two ways: on
// the host by a kill, which loses nothing the kernel already has; and in memory by a
// power loss, which keeps only what was made durable, in each way a file system may
// lose the rest. From every such state QZTBLUND gives each file its bytes from before
// the ended run, and the ended command run again ends with the files of one
// uninterrupted run.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/memory_env.h"
#include "lib/tool/journal.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

RunResult clean_run(Tool tool, const std::string& root, const std::vector<std::string>& args,
                  bool links = true) {
  RootEnv host(root, links);
  return run_tool(tool, host, args);
}

// Where the runs go, and how one is ended part-way.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual void put(const Files& files) = 0;  // the product's files, nothing else
  virtual Files snapshot() = 0;              // as TempDir::snapshot
  virtual journal_summary journal() = 0;
  virtual RunResult run(Tool tool, const std::vector<std::string>& args) = 0;
  // Runs the tool on the disk as it is, ended at its n-th call that changes the disk,
  // and leaves the disk in the way-th state such an end may leave (*how names it);
  // false when the run gets through first, or there is no such state.
  virtual bool end_at(Tool tool, const std::vector<std::string>& args, std::size_t n,
                      std::size_t way, std::string* how) = 0;
  // Everything on another disk of the same kind, the journal included, in place of
  // what this one holds.
  virtual void copy_from(Disk& other) = 0;
};

class HostDisk : public Disk {
 public:
  explicit HostDisk(bool links) : links_(links) {}
  void put(const Files& files) override { put_files(dir_, files); }
  Files snapshot() override { return dir_.snapshot(); }
  journal_summary journal() override { return summary_of(dir_); }
  RunResult run(Tool tool, const std::vector<std::string>& args) override {
    return clean_run(tool, dir_.path(), args, links_);
  }
  bool end_at(Tool tool, const std::vector<std::string>& args, std::size_t n, std::size_t way,
              std::string* how) override {
    *how = "killed";
    return way == 0 && killed_run(tool, dir_.path(), args, n, links_);
  }
  void copy_from(Disk& other) override { copy_state(static_cast<HostDisk&>(other).dir_, dir_); }

 private:
  bool links_;
  TempDir dir_;
};

// The product at /p/QZSYS in memory, drive C at /p.
class MemoryDisk : public Disk {
 public:
  explicit MemoryDisk(bool links) : links_(links) { memory_.set_variable("QZ_DRIVE_C", "/p"); }
  void put(const Files& files) override {
    memory_.erase("/p");
    for (const auto& [path, bytes] : files) ASSERT_TRUE(memory_.put_file("/p/" + path, bytes));
    ASSERT_TRUE(memory_.set_cwd("/p"));
  }
  Files snapshot() override { return without_lock_files(without_journal(memory_.files("/p"))); }
  journal_summary journal() override {
    Dos dos(memory_);
    return read_journal_summary(dos, 'C');
  }
  RunResult run(Tool tool, const std::vector<std::string>& args) override {
    NoLinksEnv no_links(memory_);
    return run_tool(tool, links_ ? static_cast<Env&>(memory_) : no_links, args);
  }
  bool end_at(Tool tool, const std::vector<std::string>& args, std::size_t n, std::size_t way,
              std::string* how) override {
    if (!power_cut_run(tool, memory_, args, n, links_)) return false;
    std::vector<PowerLoss> losses = power_losses(memory_);
    if (way >= losses.size()) return false;
    *how = "power lost, " + losses[way].name;
    memory_.power_back(losses[way].lost, losses[way].directory, losses[way].entry);
    return true;
  }
  void copy_from(Disk& other) override {
    memory_.copy_disk_from(static_cast<MemoryDisk&>(other).memory_);
  }

 private:
  bool links_;
  MemoryEnv memory_;
};

// Calls check once for every state a run of the tool ended at one of its calls leaves
// the disk in, the disk set up by start before each run; the number of the first call
// the run got through without ending at.
std::size_t each_end(Disk& disk, Tool tool, const std::vector<std::string>& args,
                     const std::function<void()>& start, const std::function<void()>& check) {
  std::size_t n = 1;
  for (;; ++n) {
    std::string how;
    start();
    if (!disk.end_at(tool, args, n, 0, &how)) break;
    for (std::size_t way = 1;; ++way) {
      SCOPED_TRACE("ended before changing call " + std::to_string(n) + ", " + how);
      check();
      start();
      if (!disk.end_at(tool, args, n, way, &how)) break;
    }
  }
  return n;
}

enum class Ending { kKill, kPowerLoss };

struct KillCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  int installed;  // of the applications QA to QF, the first ones
  bool links = true;
  Ending ending = Ending::kKill;
};
std::ostream& operator<<(std::ostream& os, const KillCase& c) { return os << c.name; }

const std::string kInstallCommand = "QZTBLINS QF";

class KilledRun : public testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    disk_ = new_disk();
    copy_ = new_disk();
    before_ = mesh_files(mesh_of(6, GetParam().installed, 40));
    disk_->put(before_);
    RunResult r = disk_->run(GetParam().tool, GetParam().args);
    ASSERT_EQ(r.status, 0) << r.out;
    output_ = r.out;
    after_ = disk_->snapshot();
  }

  std::unique_ptr<Disk> new_disk() const {
    if (GetParam().ending == Ending::kKill) return std::make_unique<HostDisk>(GetParam().links);
    return std::make_unique<MemoryDisk>(GetParam().links);
  }

  // Runs the command on the product `before_` until it ends at call n, in the first way
  // an end may leave it; false once the run gets through.
  bool kill_at(std::size_t n) {
    disk_->put(before_);
    std::string how;
    return disk_->end_at(GetParam().tool, GetParam().args, n, 0, &how);
  }

  std::unique_ptr<Disk> disk_;
  std::unique_ptr<Disk> copy_;
  Files before_;
  Files after_;
  std::string output_;
};

TEST_P(KilledRun, UndoGivesTheOldFilesAndTheSameCommandTheNewOnes) {
  const KillCase& c = GetParam();
  int part_way = 0;  // ends that left an incomplete journal and some files changed
  each_end(*disk_, c.tool, c.args, [&] { disk_->put(before_); }, [&] {
    expect_old_or_new(disk_->snapshot(), before_, after_);
    const journal_summary killed = disk_->journal();
    part_way += killed.state == JournalState::kIncomplete && disk_->snapshot() != before_;
    copy_->copy_from(*disk_);

    RunResult undo = disk_->run(Tool::kUndo, {});
    EXPECT_EQ(differences(disk_->snapshot(), before_), "") << undo.out;
    if (killed.state == JournalState::kNone) {
      EXPECT_EQ(undo.status, 1);
      EXPECT_EQ(undo.out, "Nothing to undo in C:\\QZSYS.\n");
    } else {
      EXPECT_EQ(undo.status, 0) << undo.out;
    }
    EXPECT_EQ(disk_->journal().state, JournalState::kNone);

    RunResult again = copy_->run(c.tool, c.args);
    EXPECT_EQ(again.status, 0) << again.out;
    // Rolled back, or never begun: the same run again. Only a complete journal
    // means that the run had done it all.
    if (killed.state == JournalState::kIncomplete) {
      EXPECT_EQ(again.out,
                "Rolled back the interrupted run " + killed.command_line + "\n" + output_);
    } else if (killed.state == JournalState::kNone) {
      EXPECT_EQ(again.out, output_);
    }
    EXPECT_EQ(differences(without_temporaries(copy_->snapshot()), after_), "") << again.out;
  });
  EXPECT_GT(part_way, 5);  // ended all along the way, not only before or after it
}

// A rollback ended at each of its own steps: the next undo still gives the old files.
TEST_P(KilledRun, KilledRollbackIsTakenUpByTheNextRun) {
  const KillCase& c = GetParam();
  // The ends that leave an incomplete journal and some files changed; of those, one a
  // third and one two thirds of the way.
  std::vector<std::size_t> part_way;
  for (std::size_t n = 1; kill_at(n); ++n) {
    if (disk_->journal().state == JournalState::kIncomplete && disk_->snapshot() != before_) {
      part_way.push_back(n);
    }
  }
  ASSERT_GE(part_way.size(), 3u);
  std::unique_ptr<Disk> killed = new_disk();
  for (std::size_t n : {part_way[part_way.size() / 3], part_way[2 * part_way.size() / 3]}) {
    std::string how;
    for (std::size_t way = 0; disk_->put(before_), disk_->end_at(c.tool, c.args, n, way, &how);
         ++way) {
      SCOPED_TRACE("run ended at " + std::to_string(n) + ", " + how);
      killed->copy_from(*disk_);
      each_end(*disk_, Tool::kUndo, {}, [&] { disk_->copy_from(*killed); }, [&] {
        expect_old_or_new(disk_->snapshot(), before_, after_);
        copy_->copy_from(*disk_);
        RunResult undo = disk_->run(Tool::kUndo, {});
        EXPECT_EQ(differences(disk_->snapshot(), before_), "") << undo.out;
        RunResult again = copy_->run(c.tool, c.args);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(differences(without_temporaries(copy_->snapshot()), after_), "") << again.out;
      });
    }
  }
}

// An undo ended at each of its steps: the next undo finishes it, and the next run of
// the command finishes it and then does its work again.
TEST_P(KilledRun, KilledUndoIsFinishedByTheNextRun) {
  const KillCase& c = GetParam();
  disk_->put(before_);
  ASSERT_EQ(disk_->run(c.tool, c.args).status, 0);
  std::unique_ptr<Disk> done = new_disk();
  done->copy_from(*disk_);
  std::size_t m = each_end(*disk_, Tool::kUndo, {}, [&] { disk_->copy_from(*done); }, [&] {
    expect_old_or_new(disk_->snapshot(), before_, after_);
    const journal_summary killed = disk_->journal();
    copy_->copy_from(*disk_);
    RunResult undo = disk_->run(Tool::kUndo, {});
    EXPECT_EQ(undo.status, killed.state == JournalState::kNone ? 1 : 0) << undo.out;
    EXPECT_EQ(differences(disk_->snapshot(), before_), "") << undo.out;

    RunResult again = copy_->run(c.tool, c.args);
    EXPECT_EQ(again.status, 0) << again.out;
    if (killed.state == JournalState::kUndoing) {
      EXPECT_EQ(again.out,
                "Finished the interrupted undo of " + killed.command_line + "\n" + output_);
    } else if (killed.state == JournalState::kNone) {
      EXPECT_EQ(again.out, output_);
    }
    EXPECT_EQ(differences(without_temporaries(copy_->snapshot()), after_), "") << again.out;
  });
  EXPECT_GT(m, 5u);
}

const KillCase kCases[] = {
    {"install", Tool::kInstall, {"QF"}, 5},
    {"remove", Tool::kRemove, {"QC"}, 6},
    {"install_without_links", Tool::kInstall, {"QF"}, 5, false},
    {"remove_without_links", Tool::kRemove, {"QC"}, 6, false},
    {"install_power_loss", Tool::kInstall, {"QF"}, 5, true, Ending::kPowerLoss},
    {"remove_power_loss", Tool::kRemove, {"QC"}, 6, true, Ending::kPowerLoss},
    {"install_without_links_power_loss", Tool::kInstall, {"QF"}, 5, false, Ending::kPowerLoss},
    {"remove_without_links_power_loss", Tool::kRemove, {"QC"}, 6, false, Ending::kPowerLoss},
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
