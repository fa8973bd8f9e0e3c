// The search for every application table of the product directory.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/tool/product_fixture.h"

namespace qz::test {
namespace {

// The file names that the rest of a search delivers, in order (a search that never
// ends shows as more names than the directory holds).
std::vector<std::string> rest_of_search(table_services& s, table_file& t) {
  // The name starts after the nine characters of C:\QZSYS\, so only that part of the path is
  // collected.
  std::vector<std::string> found;
  while (found.size() < 100 && next_table(s, t) == 1) found.emplace_back(t.path + kNamePos);
  return found;
}

TEST_F(ProductTest, SearchWithoutTablesFindsNothing) {
  put("QZTABTAB.LD4", table_of_tables_file({"AB"}));
  put("QZAPNAME.LD4", {});
  table_file t;
  set_path(t, "xx");
  EXPECT_EQ(first_table(services, t), 0);
  EXPECT_EQ(services.search_pending, 0);
  EXPECT_EQ(next_table(services, t), 0);
  EXPECT_STREQ(t.path, "C:\\QZSYS\\QZxxTABL.LD4");
}

// first_table finds a name but does not deliver it; next_table delivers the waiting name and looks
// for the one after it. The pending flag therefore drops with the last delivery, and a further
// call returns 0 and leaves the path alone.
TEST_F(ProductTest, SearchRunsOneNameAhead) {
  put("QZABTABL.LD4", table_file_bytes(TableSpec{"ONE", 1, {}, {}}));
  table_file t;
  set_path(t, "xx");
  EXPECT_EQ(first_table(services, t), 1);
  EXPECT_EQ(services.search_pending, 1);
  EXPECT_EQ(next_table(services, t), 1);
  EXPECT_STREQ(t.path, "C:\\QZSYS\\QZABTABL.LD4");
  EXPECT_EQ(services.search_pending, 0);  // the last name was delivered
  EXPECT_EQ(next_table(services, t), 0);
  EXPECT_STREQ(t.path, "C:\\QZSYS\\QZABTABL.LD4");
}

TEST_F(ProductTest, SearchDeliversEachApplicationTableOnceInAscendingOrder) {
  const Bytes table = table_file_bytes(TableSpec{"ANY", 1, {}, {}});
  // Two of these differ only in case and count as one DOS name. QZ+ITABL.LD4 fits the question
  // marks but is not delivered either.
  for (const char* name : {"QZCCTABL.LD4", "QZAATABL.LD4", "QZAAtabl.LD4", "qzbbtabl.ld4",
                           "QZDDTABL.LD4", "QZEETABL.LD3", "XZFFTABL.LD4", "QZTABTAB.LD4",
                           "QZAPNAME.LD4", "QZHHTABL.LD4.OLD", "QZ+ITABL.LD4"}) {
    put(name, table);
  }
  chmod("QZDDTABL.LD4", 0444);  // read-only tables are found too
  // A directory can match the pattern too, and must not be taken for a table.
  root.mkdir("QZSYS/QZGGTABL.LD4");
  table_file t;
  set_path(t, "xx");
  ASSERT_EQ(first_table(services, t), 1);
  EXPECT_STREQ(services.search_pattern, "C:\\QZSYS\\QZ??TABL.LD4");
  const std::vector<std::string> expected = {"QZAATABL.LD4", "QZBBTABL.LD4", "QZCCTABL.LD4",
                                             "QZDDTABL.LD4"};
  EXPECT_EQ(rest_of_search(services, t), expected);
}

TEST_F(ProductTest, SearchReplacesOnlyTheFileNameOfThePath) {
  put("QZABTABL.LD4", table_file_bytes(TableSpec{"ONE", 1, {}, {}}));
  table_file t;
  set_path(t, "AB");  // the pattern puts "??" over whatever prefix the path holds
  // The path ends with its NUL at byte 21, so the marks start behind it and show any write past
  // the name.
  std::memset(t.path + 22, '#', kPathSize - 22);
  char before[kPathSize];
  std::memcpy(before, t.path, kPathSize);
  ASSERT_EQ(first_table(services, t), 1);
  // With bytes 9-20 overwritten, the path can match the earlier copy only if next_table writes the
  // whole name again.
  std::memcpy(t.path + kNamePos, "############", kNameLength);
  ASSERT_EQ(next_table(services, t), 1);
  EXPECT_EQ(std::memcmp(t.path, before, kPathSize), 0);
}

TEST_F(ProductTest, SearchPadsAShorterNameWithNul) {
  put("QZABTABL.L", table_file_bytes(TableSpec{"ONE", 1, {}, {}}));
  table_file t;
  build_path(t.path, "x:\\QZSYS\\QZxxTABL.L", 'C');
  ASSERT_EQ(first_table(services, t), 1);
  // The name has 10 characters and fills bytes 9-18. The marks cover all 12 places, so bytes 19
  // and 20 become NUL only if the search pads them.
  std::memcpy(t.path + kNamePos, "############", kNameLength);
  ASSERT_EQ(next_table(services, t), 1);
  EXPECT_STREQ(t.path, "C:\\QZSYS\\QZABTABL.L");
  // The string comparison above stops at the first NUL and says nothing about byte 20.
  EXPECT_EQ(t.path[19], '\0');
  EXPECT_EQ(t.path[20], '\0');
}

TEST_F(ProductTest, LowerCaseTableIsDeliveredUpperCasedAndRewrittenInPlace) {
  const TableSpec layout{"LOWER", 2, {{Field(1)}}, {Block{{2, 1, 1}}}};
  put("qzbbtabl.ld4", table_file_bytes(layout));
  table_file t;
  set_path(t, "xx");
  ASSERT_EQ(first_table(services, t), 1);
  ASSERT_EQ(next_table(services, t), 1);
  EXPECT_STREQ(t.path, "C:\\QZSYS\\QZBBTABL.LD4");

  int h = -1;
  ASSERT_EQ(load_table(services, t, t.path, &h), 1);
  EXPECT_EQ(out.take(), loading("QZBBTABL.LD4") + "loaded\n");
  index_blocks(t);
  // One changed byte in the block's entry makes the rewritten file differ from the one put there.
  t.image[find_block(t, 1) + 1] = 9;
  t.modified = 1;
  EXPECT_EQ(rewrite_table(services, h, t), 1);
  dos.close(h);
  // The upper-case path must lead back to the existing file: its spelling stays, and no second
  // file appears beside it.
  EXPECT_EQ(names(), std::vector<std::string>{"QZSYS/qzbbtabl.ld4"});
  EXPECT_EQ(get("qzbbtabl.ld4"), table_file_bytes(t));
}

}  // namespace
}  // namespace qz::test
