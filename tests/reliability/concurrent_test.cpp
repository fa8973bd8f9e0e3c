// QZTBLINS and QZTBLREM started many at a time on one product directory: they take
// turns, so the product ends as some order of the same runs one after another would
// leave it, and a reader sees every table whole at every moment. A run of any tool
// waits for a directory locked by another.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/support/cross_links.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

struct Step {
  Tool tool;
  std::vector<std::string> args;
};

// QA to QD are to be installed next to QF to QP; QE, number 5, is installed but its
// table is gone, and its removal takes its number out of every table. The table of
// QE being absent, no install brings the number back, so each run done a second time
// right after itself changes nothing.
Mesh concurrent_mesh() {
  Mesh mesh = mesh_of(16, 0, 150);
  for (MeshApp& a : mesh.apps) a.installed = a.number >= 5;
  mesh.apps[4].present = false;
  return mesh;
}

const std::vector<Step> kSteps = {
    {Tool::kInstall, {"QA"}}, {Tool::kInstall, {"QB"}}, {Tool::kInstall, {"QC"}},
    {Tool::kInstall, {"QD"}}, {Tool::kRemove, {"/N5"}},
};
constexpr int kRepeats = 3;  // each step is started this many times at once
constexpr int kRounds = 3;

// Every state that the steps, each run once, in any order, one after another, leave;
// computed in process on scratch copies.
class SerialOrders {
 public:
  explicit SerialOrders(const Files& start) { walk(intern(start), 0); }
  bool holds(const Files& end) const { return finals_.count(end) == 1; }
  std::size_t count() const { return finals_.size(); }

 private:
  std::size_t intern(const Files& f) {
    auto [it, fresh] = ids_.emplace(f, states_.size());
    if (fresh) states_.push_back(f);
    return it->second;
  }

  std::size_t apply(std::size_t state, std::size_t step) {
    auto it = next_.find({state, step});
    if (it != next_.end()) return it->second;
    put_files(scratch_, states_[state]);
    ProbeEnv env(scratch_.path(), false);
    RunResult r = run_tool(kSteps[step].tool, env, kSteps[step].args);
    EXPECT_EQ(r.status, 0) << r.out;
    // Installed in this order, the applications are linked completely.
    if (kSteps[step].tool == Tool::kInstall && r.status == 0 && !has_warning(r.out)) {
      EXPECT_EQ(cross_link_problems(env), "") << "step " << step;
    }
    std::size_t result = intern(scratch_.snapshot());
    next_[{state, step}] = result;
    return result;
  }

  void walk(std::size_t state, unsigned done) {
    if (done == (1u << kSteps.size()) - 1) {
      finals_.insert(states_[state]);
      return;
    }
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
      if ((done & (1u << s)) != 0) continue;
      std::size_t after = apply(state, s);
      // Started twice, a step may also run twice in a row: the second run must change
      // nothing, or the orders here would not be all the orders there are.
      EXPECT_EQ(apply(after, s), after) << "step " << s << " changes its own result";
      walk(after, done | (1u << s));
    }
  }

  TempDir scratch_;
  std::vector<Files> states_;
  std::map<Files, std::size_t> ids_;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> next_;
  std::set<Files> finals_;
};

// Loads every table of the product in a loop, without any lock, until told to stop
// (and once more after that): until the write end of the pipe `stop` is closed. Its
// exit status is 0 when every load went through.
pid_t start_reader(const std::string& root, const std::vector<std::string>& tables,
                   const int (&stop)[2]) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ::close(stop[1]);
  DriveEnv drives;
  drives.set_drive('C', root);
  int faults = 0;
  bool last = false;
  while (!last) {
    pollfd p{stop[0], POLLIN, 0};
    last = poll(&p, 1, 0) != 0;
    for (const std::string& path : tables) {
      Dos dos(drives);
      table_file t;
      if (!load_whole(dos, dos_path(path), path != kTableOfTables, t)) {
        std::fprintf(stderr, "not whole: %s\n", path.c_str());
        ++faults;
      }
    }
  }
  _exit(faults == 0 ? 0 : 1);
}

TEST(ConcurrentRuns, EndAsSomeOrderOfTheSameRunsAndNeverShowAPartTable) {
  const Files start = mesh_files(concurrent_mesh());
  SerialOrders orders(start);
  ASSERT_GT(orders.count(), 1u);  // the order matters, so a lost turn would show
  std::vector<std::string> tables;
  for (const auto& [path, bytes] : start) {
    if (path != kNamesFile) tables.push_back(path);
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    put_files(dir, start);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);  // the programs do not hold it: they start with no other file
    pid_t reader = start_reader(dir.path(), tables, stop);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRepeats; ++i) {
      for (const Step& s : kSteps) {
        runs.push_back(start_program(program_of(s.tool), s.args, dir.path(), dir.path(), gate));
      }
    }
    ::close(gate[1]);  // all at once
    ::close(gate[0]);
    for (pid_t run : runs) EXPECT_EQ(await_program(run), 0);
    ::close(stop[1]);
    EXPECT_EQ(await_program(reader), 0) << "the reader saw a table that was not whole";
    ::close(stop[0]);
    EXPECT_TRUE(orders.holds(dir.snapshot()));
  }
}

struct WaitCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  std::string cwd;   // below the root
  std::string lock;  // the directory that the run must wait for
};
std::ostream& operator<<(std::ostream& os, const WaitCase& c) { return os << c.name; }

class Waits : public testing::TestWithParam<WaitCase> {};

// While the directory is locked elsewhere the run writes nothing; once it is free the
// run does what it would have done at once, and says nothing about the wait.
TEST_P(Waits, ForALockedDirectoryWithoutAMessage) {
  const WaitCase& c = GetParam();
  Files start = mesh_files(mesh_of(4, 3, 0));
  start["WORK/QZTABTAB.CPY"] = start[kTableOfTables];
  const std::string program = program_of(c.tool);
  TempDir free;
  put_files(free, start);
  RunResult alone = run_program(program, c.args, free.at(c.cwd), {{"QZ_DRIVE_C", free.path()}});

  TempDir dir;
  put_files(dir, start);
  DriveEnv drives;
  drives.set_drive('C', dir.path());
  auto holder = std::make_unique<Dos>(drives);
  ASSERT_EQ(holder->lock_directory(c.lock.c_str()), Lock::kHeld);
  RunResult waited;
  std::thread run([&] {
    waited = run_program(program, c.args, dir.at(c.cwd), {{"QZ_DRIVE_C", dir.path()}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(differences(dir.snapshot(), start), "") << "written while the lock was held";
  holder.reset();  // lets it go
  run.join();
  EXPECT_EQ(waited.status, alone.status);
  EXPECT_EQ(waited.out, alone.out);
  EXPECT_EQ(differences(dir.snapshot(), free.snapshot()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Waits,
    testing::Values(WaitCase{"install", Tool::kInstall, {"QD"}, ".", "C:\\QZSYS"},
                    WaitCase{"remove", Tool::kRemove, {"QA"}, ".", "C:\\QZSYS"},
                    WaitCase{"delete", Tool::kDelete, {"QA", "CPY"}, "WORK", "C:\\WORK"}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qz::test
