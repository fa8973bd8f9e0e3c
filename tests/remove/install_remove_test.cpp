// Installing an application and removing it again: the other tables name its number
// while it is installed and nowhere afterwards.
#ifdef QZTBLINS_PATH

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cross_links.h"
#include "tests/support/product_dir.h"
#include "tests/remove/remove_product.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// AA (1) and BB (2) are installed; EE's table lists AA's field 2 in its block 1, and
// its field 2 belongs to AA's block 1 through its reference block 2.
TableSpec aa() { return {"ALPHA", 1, {{Field(1), Field(0)}}, {Block{{1, 1, 1}}}}; }
TableSpec bb() { return {"BRAVO", 2, {{Field(1)}}, {Block{{2, 1, 1}}}}; }
TableSpec ee() {
  return {"ECHO", 5, {{Field(1), Field(2)}}, {Block{{5, 1, 1}, {1, 1, 2}}, Ref(1, 1)}};
}

// Every entry of prefix's table that names table number.
std::vector<EntrySpec> entries_naming(const TempDir& dir, const std::string& prefix,
                                      std::uint8_t number) {
  std::vector<EntrySpec> found;
  for (const BlockSpec& block : blocks_of(read_product_table(dir, prefix))) {
    for (const EntrySpec& e : block) {
      if (e.table == number) found.push_back(e);
    }
  }
  return found;
}

TEST(InstallThenRemove, LeavesNoEntryNamingTheNumber) {
  TempDir dir;
  dir.write(kTableOfTables, table_of_tables_file({"AA", "BB", "  ", "  ", "  "}));
  dir.write(table_path("AA"), table_file_bytes(aa()));
  dir.write(table_path("BB"), table_file_bytes(bb()));
  dir.write(table_path("EE"), table_file_bytes(ee()));
  std::map<std::string, std::string> env{{"QZ_DRIVE_C", dir.path()}};

  RunResult installed = run_program(QZTBLINS_PATH, {"EE", "/DC", "/N5"}, dir.path(), env);
  ASSERT_EQ(installed.status, 0) << installed.out;
  ASSERT_EQ(dir.read(kTableOfTables), table_of_tables_file({"AA", "BB", "  ", "  ", "EE"}));
  ASSERT_FALSE(entries_naming(dir, "AA", 5).empty()) << installed.out;
  if (!has_warning(installed.out)) {
    EXPECT_EQ(cross_link_problems(dir.path()), "");
  }

  RunResult removed = run_program(QZTBLREM_PATH, {"EE", "/DC"}, dir.path(), env);
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(entries_naming(dir, "AA", 5), std::vector<EntrySpec>{});
  EXPECT_EQ(entries_naming(dir, "BB", 5), std::vector<EntrySpec>{});
  // AA lost what the installation gave it and nothing else.
  EXPECT_EQ(dir.read(table_path("AA")), table_file_bytes(aa()));
  EXPECT_EQ(dir.read(kTableOfTables),
            table_of_tables_file({"AA", "BB", "  ", "  ", "  "}));
}

}  // namespace
}  // namespace qz::test

#endif
