// The entry of one file in a preview: its header line, and the diff of a table file's
// text or another file's sizes.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "lib/format/load_format.h"
#include "preview/file_report.h"
#include "tests/support/capture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"

namespace qz::test {
namespace {

const TableSpec kTable{"ALPHA", 1, {{Field(1), Field(0)}}, {Block{{1, 1, 1}}}};
// One entry more than kTable, {2, 1, 1}, which prints as "member table 2 file 1 field 1", the line
// that the diff must add.
const TableSpec kLinked{"ALPHA", 1, {{Field(1), Field(0)}}, {Block{{1, 1, 1}, {2, 1, 1}}}};

// No form is passed, so print_file_change has only the name to tell the kind of file by. A default
// file_version stands for a file that is not there.
std::string entry(const std::string& name, const file_version& before, const file_version& after) {
  return printed_by([&](Output* f) { print_file_change(f, name, before, after); });
}

std::string text(const Bytes& table, table_kind kind = table_kind::kApplication) {
  return print_table_text(table, kind).text;
}

TEST(FileEntry, ATableShowsTheDiffOfItsText) {
  Bytes before = table_file_bytes(kTable);
  Bytes after = table_file_bytes(kLinked);
  std::string shown = entry("C:\\QZSYS\\QZAATABL.LD4", version_of(before), version_of(after));
  // rfind from position 0 can match only at the start, so this tests a prefix. It stops at "@@ -"
  // to stay independent of the hunk's line numbers.
  ASSERT_EQ(shown.rfind("Would change C:\\QZSYS\\QZAATABL.LD4:\n"
                        "--- C:\\QZSYS\\QZAATABL.LD4\n"
                        "+++ C:\\QZSYS\\QZAATABL.LD4\n@@ -",
                        0),
            0u)
      << shown;
  EXPECT_NE(shown.find("\n   member table 1 file 1 field 1\n+  member table 2 file 1 field 1\n"),
            std::string::npos)
      << shown;
}

TEST(FileEntry, ANewOrDeletedTableIsComparedWithNothing) {
  Bytes tables = table_of_tables_file({"AA"});
  std::string created = entry("QZTABTAB.BAK", file_version(), version_of(tables));
  std::string lines = text(tables, table_kind::kTableOfTables);
  // Each line ends in a newline, so counting those gives the line count of the hunk header.
  std::size_t count = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  std::string added;
  for (std::size_t at = 0; at < lines.size();) {
    // One past the newline: each piece keeps its own line end, and the text's last line must have
    // one too.
    std::size_t end = lines.find('\n', at) + 1;
    added += "+" + lines.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(created, "Would create QZTABTAB.BAK:\n--- /dev/null\n+++ QZTABTAB.BAK\n@@ -0,0 +1," +
                         std::to_string(count) + " @@\n" + added);
  std::string deleted = entry("C:\\QZSYS\\QZAATABL.LD4", version_of(table_file_bytes(kTable)),
                              file_version());
  EXPECT_EQ(deleted.rfind("Would delete C:\\QZSYS\\QZAATABL.LD4:\n--- C:\\QZSYS\\QZAATABL.LD4\n"
                          "+++ /dev/null\n@@ -1,",
                          0),
            0u)
      << deleted;
}

TEST(FileEntry, TheTableOfTablesIsToldByItsName) {
  // Two spaces make slot 2 free; BB then takes it, so one line is swapped for another.
  Bytes before = table_of_tables_file({"AA", "  "});
  Bytes after = table_of_tables_file({"AA", "BB"});
  std::string shown = entry("C:\\QZSYS\\QZTABTAB.LD4", version_of(before), version_of(after));
  EXPECT_NE(shown.find("\n-slot 2   free   02 03 04 05\n+slot 2   \"BB\"   02 03 04 05\n"),
            std::string::npos)
      << shown;
}

TEST(FileEntry, OtherFilesShowTheirSizes) {
  Bytes names{'n', 'a', 'm', 'e', 's', '\n'};
  EXPECT_EQ(entry("C:\\QZSYS\\QZAPNAME.LD4", version_of(names), file_version()),
            "Would delete C:\\QZSYS\\QZAPNAME.LD4 (6 bytes)\n");
  EXPECT_EQ(entry("C:\\WORK\\LOG", file_version(), sized_version(120)),
            "Would create C:\\WORK\\LOG (120 bytes)\n");
  EXPECT_EQ(entry("C:\\WORK\\LOG", sized_version(20), sized_version(140)),
            "Would change C:\\WORK\\LOG (20 bytes, then 140)\n");
  // A table too large to be read whole is shown by its sizes as well.
  EXPECT_EQ(entry("C:\\QZSYS\\QZAATABL.LD4", sized_version(2 << 20), sized_version(7)),
            "Would change C:\\QZSYS\\QZAATABL.LD4 (2097152 bytes, then 7)\n");
}

TEST(FileEntry, TheSameBytesShowNothing) {
  Bytes table = table_file_bytes(kTable);
  EXPECT_EQ(entry("C:\\QZSYS\\QZAATABL.LD4", version_of(table), version_of(table)), "");
  EXPECT_EQ(entry("C:\\QZSYS\\QZAPNAME.LD4", version_of({'x'}), version_of({'x'})), "");
}

// The tools do not test check words; a table whose records carry wrong ones reads as
// the same image, and its writer stores the right ones.
TEST(FileEntry, BytesThatTheTextLeavesOutAreStillShownToChange) {
  Bytes right = table_file_bytes(kTable);
  Bytes wrong = right;
  // The number in bytes 0 and 1, low byte first, plus 4 is the offset of the check value: bytes 10
  // 00 give 4 + 16 = 20. Flipping all bits there makes it surely differ from the right one.
  std::size_t check = 4 + (static_cast<std::size_t>(wrong[0]) | wrong[1] << 8);
  wrong[check] ^= 0xFF;
  // With differing texts the entry would be an ordinary diff and not the note expected below, so
  // the test ends here.
  ASSERT_EQ(text(wrong), text(right));
  EXPECT_EQ(entry("C:\\QZSYS\\QZAATABL.LD4", version_of(wrong), version_of(right)),
            "Would change C:\\QZSYS\\QZAATABL.LD4:\n  (the same text; " +
                std::to_string(wrong.size()) + " bytes before, " + std::to_string(right.size()) +
                " after)\n");
}

TEST(FileEntry, TableFilesAreKnownByTheirNames) {
  // Letter case does not matter, either kind of slash may lead to the name, and QZTABTAB may have
  // no extension or a short one such as B or BAK.
  for (const char* name : {"QZGLTABL.LD4", "C:\\QZSYS\\qzgltabl.ld4", "/p/QZSYS/QZ12TABL.LD4",
                           "QZTABTAB.LD4", "QZTABTAB", "QZTABTAB.BAK", "c:\\work\\qztabtab.b"}) {
    EXPECT_TRUE(is_table_file(name)) << name;
  }
  // Near misses: a right extension on another name, a wrong extension, one letter too many, a
  // four-letter extension, a dot with nothing after it, and a table's name used as a directory,
  // since the last part of the path decides.
  for (const char* name : {"QZAPNAME.LD4", "QZGLTABL.LD5", "QZGLTABLE.LD4", "QZTABTAB.BAKE",
                           "QZTABTAB.", "INSTALL.LOG", "QZGLTABL.LD4\\X"}) {
    EXPECT_FALSE(is_table_file(name)) << name;
  }
}

}  // namespace
}  // namespace qz::test
