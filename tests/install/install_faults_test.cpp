// QZTBLINS in process over a file layer that fails: failed writes end the run with
// status 1 and leave every file whole, and a directory that cannot be listed is
// reported. The calls counted are the run's own; the journal's are left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/platform/fault_env.h"
#include "tests/support/host_fixture.h"
#include "tests/support/tool_run.h"
#include "install/install_tool.h"
#include "lib/format/load_format.h"
#include "tests/support/product_dir.h"
#include "tests/install/sample_product.h"

namespace qz::test {
namespace {

using Files = std::map<std::string, Bytes>;

// Every listing of a directory fails.
void fail_listing(FaultEnv& env) {
  env.on_call([](Op op, const std::string&) { return op == Op::kList ? EIO : 0; });
}

const std::string kLoaded = "\nInstalling IN Table\n  Loading C:\\QZSYS\\QZINTABL.LD4 ... loaded\n";

TEST(InstallFaults, FailedWriteOfTheTableOfTablesEndsTheRun) {
  TempDir dir;
  write_sample(dir);
  ProductEnv env(dir.path());
  env.count_only(outside_journal());
  env.fail_at(1, {Op::kRename});
  RunResult r = run_tool(Tool::kInstall, env, {"IN"});
  EXPECT_EQ(r.out, kLoaded + "Unable to rewrite C:\\QZSYS\\QZTABTAB.LD4.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), sample_product());  // the application-names file stays
}

struct WriteCase {
  std::string name;
  std::size_t rename;  // the failing one: the table of tables is written first
  std::string prefix;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c) { return os << c.name; }

class InstallWriteFault : public testing::TestWithParam<WriteCase> {};

// The run goes on; the table that was not written stays as it was.
TEST_P(InstallWriteFault, MakesTheStatusOne) {
  const WriteCase& c = GetParam();
  TempDir dir;
  write_sample(dir);
  ProductEnv env(dir.path());
  env.count_only(outside_journal());
  env.fail_at(c.rename, {Op::kRename});
  RunResult r = run_tool(Tool::kInstall, env, {"IN"});
  std::string failed = "Unable to rewrite C:\\QZSYS\\QZ" + c.prefix + "TABL.LD4.\n";
  std::string out = "\nInstalling IN Table\n";
  for (std::string p : {"IN", "AR", "GL", "PY"}) {
    out += sample_link_output(p);
    if (p == c.prefix && p != "IN") out += failed;
  }
  if (c.prefix == "IN") out += failed;  // the own table is written last
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.status, 1);
  Files expected = installed_sample();
  expected[sample_table_file(c.prefix)] = sample_product()[sample_table_file(c.prefix)];
  EXPECT_EQ(dir.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, InstallWriteFault,
                         testing::Values(WriteCase{"other_table", 2, "AR"},
                                         WriteCase{"last_other_table", 3, "GL"},
                                         WriteCase{"own_table", 4, "IN"}),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                           return info.param.name;
                         });

// Whether the file holds a well-formed application table.
bool is_table(const TempDir& dir, const std::string& relative) {
  Dos dos;
  std::string path = dir.at(relative);
  int h = dos.open(path.c_str(), OpenMode::kRead);
  if (h < 0) return false;
  table_file t;
  LoadResult r = read_load_file(dos, h, t.image, t.base, t.top, t.has_end, t.end_value);
  return r == kLoadRead && table_format_fault(t) == nullptr;
}

// Fails each call that changes what a run writes in turn. A run that reports success
// has installed everything; any other run ends with status 1, every other file holds
// its old or its new bytes and the own table is a whole table, however many of its
// links it got; no temporary file stays behind.
TEST(InstallFaults, EveryFailedCallLeavesWholeFiles) {
  Files before = sample_product();
  Files after = installed_sample();
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    TempDir dir;
    write_sample(dir);
    ProductEnv env(dir.path());
    env.fail_at(n, kWriteOps);
    RunResult r = run_tool(Tool::kInstall, env, {"IN"});
    if (!env.failed()) break;
    Files now = dir.snapshot();
    if (r.status == 0) {
      EXPECT_EQ(now, after) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    for (const auto& [path, bytes] : now) {
      ASSERT_TRUE(before.count(path) == 1) << path;
      if (path == sample_table_file("IN")) {
        EXPECT_TRUE(is_table(dir, path)) << r.out;
      } else {
        EXPECT_TRUE(bytes == before[path] || bytes == after[path]) << path << "\n" << r.out;
      }
    }
  }
}

struct UnlistedCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> registered;
  bool renumbered;
};

std::ostream& operator<<(std::ostream& os, const UnlistedCase& c) { return os << c.name; }

class InstallUnlisted : public testing::TestWithParam<UnlistedCase> {};

// The own table is still written when it was renumbered.
TEST_P(InstallUnlisted, ReportsNoFileMatch) {
  const UnlistedCase& c = GetParam();
  TempDir dir;
  write_sample(dir);
  ProductEnv env(dir.path());
  fail_listing(env);
  RunResult r = run_tool(Tool::kInstall, env, c.args);
  EXPECT_EQ(r.out, kLoaded + "No file match in subdirectory C:\\QZSYS\n");
  EXPECT_EQ(r.status, 1);
  Files expected = sample_product();
  expected.erase(kSampleNamesFile);
  expected[kSampleTableOfTables] = sample_table_of_tables(c.registered);
  if (c.renumbered) {
    expected[sample_table_file("IN")] = sample_table_bytes(sample("IN"), sample_in_renumbered_5());
  }
  EXPECT_EQ(dir.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallUnlisted,
    testing::Values(UnlistedCase{"own_number", {"IN"}, kSampleInstalled, false},
                    UnlistedCase{
                        "new_number", {"IN", "/N5"}, {"AR", "GL", "PY", "  ", "IN"}, true}),
    [](const testing::TestParamInfo<UnlistedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qz::test
