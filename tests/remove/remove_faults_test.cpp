// QZTBLREM in process, over a file layer that fails chosen calls of the run's own
// (the journal's are left alone): a table that cannot be written back must not be
// reported as removed.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/support/product_dir.h"
#include "tests/remove/remove_product.h"
#include "tests/support/tool_run.h"

namespace qz::test {
namespace {

struct TableOfTablesFault {
  std::string name;
  std::vector<std::string> args;
  Op op;
};
std::ostream& operator<<(std::ostream& os, const TableOfTablesFault& c) { return os << c.name; }

class RemoveTableOfTablesFault : public testing::TestWithParam<TableOfTablesFault> {};

// The slot is not free on disk, so the application's references must stay where they
// are and the application-names file must stay beside the old table of tables.
TEST_P(RemoveTableOfTablesFault, EndsBeforeAnyApplicationTable) {
  TempDir dir;
  write_product(dir, {"AA", "BB", "CC", "DD"});
  auto before = dir.snapshot();
  ProductEnv env(dir.path());
  env.count_only(outside_journal());
  env.fail_at(1, {GetParam().op});
  RunResult r = run_tool(Tool::kRemove, env, GetParam().args);
  EXPECT_TRUE(env.failed());
  EXPECT_EQ(r.out, "Unable to rewrite C:\\QZSYS\\QZTABTAB.LD4.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RemoveTableOfTablesFault,
    testing::Values(TableOfTablesFault{"by_prefix", {"BB", "/DC"}, Op::kWrite},
                    TableOfTablesFault{"by_number", {"/N2", "/DC"}, Op::kWrite},
                    TableOfTablesFault{"by_prefix_rename", {"BB", "/DC"}, Op::kRename}),
    [](const testing::TestParamInfo<TableOfTablesFault>& info) { return info.param.name; });

TEST(RemoveTableFault, AFailedRewriteEndsWithStatusOneAfterTheOtherTables) {
  TempDir dir;
  write_product(dir, {"AA", "BB", "CC", "DD"});
  ProductEnv env(dir.path());
  env.count_only(outside_journal());
  env.fail_at(2, {Op::kWrite});  // the first write is the table of tables
  RunResult r = run_tool(Tool::kRemove, env, {"BB", "/DC"});
  EXPECT_TRUE(env.failed());
  EXPECT_EQ(r.out,
            "Loading C:\\QZSYS\\QZAATABL.LD4 ... loaded\n"
            "  Deleting from block 1:  2, 1, 1\n"
            "  Deleting from block 2:  2, 1, 0\n"
            "Unable to rewrite C:\\QZSYS\\QZAATABL.LD4.\n"
            "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZCCTABL.LD4 ... loaded\n"
            "  Deleting from block 1:  2, 1, 1\n"
            "Loading C:\\QZSYS\\QZDDTABL.LD4 ... loaded\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read(table_path("AA")), table_bytes(aa_table()));
  EXPECT_EQ(dir.read(table_path("CC")), table_bytes(cc_without_bb()));
  EXPECT_EQ(dir.read(kTableOfTables), tables_file({"AA", "  ", "CC", "DD"}));
  EXPECT_FALSE(dir.exists(kNamesFile));
}

}  // namespace
}  // namespace qz::test
