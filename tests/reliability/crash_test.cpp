// QZTBLINS and QZTBLREM killed (SIGKILL) at many points while they rewrite a product
// directory of two dozen tables: every file keeps its old bytes or has its new ones,
// the directory search finds no temporary file, QZTBLUND then gives every file its
// bytes from before the run, and the same command run again instead ends with exactly
// the files of one uninterrupted run. Ended by SIGTERM or SIGINT instead, a run leaves
// no temporary file at all.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

struct CrashCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  int installed;  // of the 24 applications QA to QX, the first ones
  int signal = SIGKILL;
};
std::ostream& operator<<(std::ostream& os, const CrashCase& c) { return os << c.name; }

constexpr int kApplications = 24;
constexpr int kFillerFields = 300;  // tables of about 3 KB
constexpr int kPoints = 60;
constexpr int kPointsPerRun = 40;  // the points are this many to the length of a whole run

// What the search for application tables and for the table of tables delivers.
std::set<std::string> searched(const std::string& root) {
  DriveEnv drives;
  drives.set_drive('C', root);
  Dos dos(drives);
  std::set<std::string> names;
  FindState state;
  for (const char* pattern : {"C:\\QZSYS\\QZ??TABL.LD4", "C:\\QZSYS\\QZTABTAB.LD4"}) {
    for (bool r = dos.find_first(pattern, &state); r; r = dos.find_next(&state)) {
      names.insert(std::string("QZSYS/") + state.name);
    }
  }
  return names;
}

class Crash : public testing::TestWithParam<CrashCase> {};

TEST_P(Crash, KilledRunLeavesOldOrNewFilesAndTheNextRunCompletes) {
  const CrashCase& c = GetParam();
  const Files before = mesh_files(mesh_of(kApplications, c.installed, kFillerFields));
  std::set<std::string> tables;
  for (const auto& [path, bytes] : before) {
    if (path != kNamesFile) tables.insert(path);
  }
  const std::string program = program_of(c.tool);
  TempDir dir;
  put_files(dir, before);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(await_program(start_program(program, c.args, dir.path(), dir.path())), 0);
  auto whole_run = std::chrono::steady_clock::now() - started;
  const Files after = dir.snapshot();
  int changed = 0;
  for (const auto& [path, bytes] : before) {
    changed += after.count(path) == 0 || after.at(path) != bytes;
  }
  ASSERT_GE(changed, kApplications);  // the table of tables, the names file, the tables

  int part_way = 0;  // kills that left some files new and some old
  for (int point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    put_files(dir, before);
    pid_t pid = start_program(program, c.args, dir.path(), dir.path());
    std::this_thread::sleep_for(whole_run * point / kPointsPerRun);
    kill(pid, c.signal);
    await_program(pid);

    Files now = dir.snapshot();
    int old_files = 0;
    int new_files = 0;
    for (const auto& [path, bytes] : now) {
      if (is_temporary(path)) {
        EXPECT_EQ(c.signal, SIGKILL) << path << " outlived a run ended by signal " << c.signal;
        continue;
      }
      ASSERT_EQ(before.count(path), 1u) << path;
      bool is_old = bytes == before.at(path);
      bool is_new = after.count(path) == 1 && bytes == after.at(path);
      EXPECT_TRUE(is_old || is_new) << path << " is neither its old nor its new content";
      old_files += is_old && !is_new;
      new_files += is_new && !is_old;
    }
    for (const auto& [path, bytes] : before) {
      if (now.count(path) == 0) {
        EXPECT_EQ(after.count(path), 0u) << path << " is gone";
      }
    }
    part_way += old_files > 0 && new_files > 0;
    EXPECT_EQ(searched(dir.path()), tables);
    // The killed state, journal included, for the second way out of it.
    TempDir killed;
    fs::copy(dir.path(), killed.path(), fs::copy_options::recursive);

    // A run killed before its journal was in force changed nothing: nothing to undo.
    int undone = await_program(start_program(QZTBLUND_PATH, {}, dir.path(), dir.path()), 30);
    EXPECT_TRUE(undone == 0 || undone == 1) << undone;
    EXPECT_EQ(differences(without_temporaries(dir.snapshot()), before), "");

    // Rolled back first, the names file included, so that the run is done whole.
    EXPECT_EQ(await_program(start_program(program, c.args, killed.path(), killed.path()), 30), 0);
    EXPECT_EQ(differences(without_temporaries(killed.snapshot()), after), "");
  }
  RecordProperty("killed_part_way", part_way);
}

const CrashCase kCases[] = {
    {"install", Tool::kInstall, {"QX"}, kApplications - 1},
    {"remove", Tool::kRemove, {"QA"}, kApplications},
    {"install_terminated", Tool::kInstall, {"QX"}, kApplications - 1, SIGTERM},
    {"remove_interrupted", Tool::kRemove, {"QA"}, kApplications, SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Tools, Crash, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
