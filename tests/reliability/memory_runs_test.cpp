// Whole runs of the five programs over the in-memory Env end as they do on the host:
// the same output, status and files, run after run, for the sample product and a
// product in which every table names every other.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/memory_env.h"
#include "tests/install/sample_product.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"
#include "text/table_text.h"

namespace qz::test {
namespace {

struct ToolCall {
  Tool tool;
  std::vector<std::string> args;
  std::string cwd = ".";  // below the root
};

struct RunsCase {
  std::string name;
  bool mesh;  // else the sample
  std::vector<std::string> read_only;
  std::vector<ToolCall> runs;
};
std::ostream& operator<<(std::ostream& os, const RunsCase& c) { return os << c.name; }

class MemoryRuns : public testing::TestWithParam<RunsCase> {};

TEST_P(MemoryRuns, EndAsOnTheHost) {
  const RunsCase& c = GetParam();
  Files start = c.mesh ? mesh_files(mesh_of(6, 5, 20)) : sample_product();
  start["WORK/KEEP"] = Bytes{'k'};
  if (!c.mesh) {
    std::string text = print_table_text(start[sample_table_file("IN")], table_kind::kApplication).text;
    start["WORK/IN.TXT"] = Bytes(text.begin(), text.end());
  }
  TempDir dir;
  put_files(dir, start);
  MemoryEnv memory;
  memory.set_variable("QZ_DRIVE_C", "/p");
  for (const auto& [path, bytes] : start) ASSERT_TRUE(memory.put_file("/p/" + path, bytes));
  for (const std::string& path : c.read_only) {
    dir.chmod(path, 0444);
    ASSERT_TRUE(memory.change_mode("/p/" + path, 0444));
  }
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    const ToolCall& run = c.runs[i];
    SCOPED_TRACE("run " + std::to_string(i + 1));
    ProductEnv host(dir.path());
    RunResult on_host = run_tool(run.tool, host, run.args, dir.at(run.cwd));
    ASSERT_TRUE(memory.set_cwd("/p/" + run.cwd));
    RunResult in_memory = run_tool(run.tool, memory, run.args);
    EXPECT_EQ(in_memory.out, on_host.out);
    // The notes name host paths: the product is at /p in memory.
    EXPECT_EQ(in_memory.err, replaced(on_host.err, dir.path(), "/p"));
    EXPECT_EQ(in_memory.status, on_host.status);
    // The journals hold the pid of their run, which differs; the tables must not. The
    // lock files are no part of what the runs wrote.
    EXPECT_EQ(differences(without_lock_files(without_journal(memory.files("/p"))), dir.snapshot()),
              "");
  }
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

const RunsCase kCases[] = {
    {"install_again_and_remove",
     false,
     {},
     {{Tool::kInstall, {"IN"}},
      {Tool::kInstall, {"IN"}},
      {Tool::kRemove, {"IN"}},
      {Tool::kRemove, {"/N4", "/DC"}},
      {Tool::kInstall, {"in", "/N5"}}}},
    {"redirected_output",
     false,
     {},
     {{Tool::kInstall, {"IN", ">OUT.TXT"}},
      {Tool::kInstall, {"IN", ">>OUT.TXT"}},
      {Tool::kInstall, {"IN", ">\\QZSYS\\LOG.TXT"}},
      {Tool::kInstall, {"IN", ">NODIR\\OUT.TXT"}}}},
    {"read_only_tables",
     false,
     {"QZSYS/QZGLTABL.LD4", "QZSYS/QZAPNAME.LD4"},
     {{Tool::kInstall, {"IN"}}, {Tool::kRemove, {"AR"}}, {Tool::kDelete, {"PY", "CPY"}, "WORK"}}},
    {"copies_of_the_table_of_tables",
     false,
     {},
     {{Tool::kDelete, {"AR", "CPY"}, "WORK"},
      {Tool::kDelete, {"GL", "CPY"}, "WORK"},
      {Tool::kDelete, {"GL", "CPY"}, "WORK"},
      {Tool::kDelete, {"PY", "LD4", "/DC"}, "QZSYS"},
      {Tool::kDelete, {"XX"}, "WORK"}}},
    {"missing_drive_and_tables",
     false,
     {},
     {{Tool::kRemove, {"AR", "/DD"}}, {Tool::kInstall, {"ZZ"}}, {Tool::kRemove, {"ZZ"}}}},
    {"text_printed_and_assembled",
     false,
     {},
     {{Tool::kText, {"QZSYS/QZINTABL.LD4"}},
      {Tool::kText, {"QZSYS/QZTABTAB.LD4"}},
      {Tool::kText, {"/A", "QZSYS/QZAPNAME.LD4", "QZSYS/QZINTABL.LD4"}},
      {Tool::kText, {"/A", "WORK/IN.TXT", "QZSYS/QZGLTABL.LD4"}},
      {Tool::kText, {"/A", "WORK/IN.TXT", "QZSYS/QZNEW.LD4"}},
      {Tool::kText, {"QZSYS"}},
      {Tool::kText, {"QZSYS/MISSING"}}}},
    {"mesh", true, {}, {{Tool::kInstall, {"QF"}}, {Tool::kRemove, {"QC"}}, {Tool::kInstall, {"QC"}}}},
    {"undone",
     false,
     {},
     {{Tool::kUndo, {}},
      {Tool::kInstall, {"IN"}},
      {Tool::kUndo, {"/DC"}},
      {Tool::kUndo, {}},
      {Tool::kInstall, {"IN"}},
      {Tool::kRemove, {"GL"}},
      {Tool::kUndo, {}},
      {Tool::kUndo, {"/X"}}}},
    {"undo_refused", true, {}, {{Tool::kInstall, {"QF"}}, {Tool::kDelete, {"QA", "LD4"}, "QZSYS"},
                               {Tool::kUndo, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Tools, MemoryRuns, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RunsCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
