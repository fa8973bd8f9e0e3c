// A small product directory for the tests of QZTBLREM: applications AA (1), BB (2),
// CC (3) and DD (4) in <root>/QZSYS, which is C:\QZSYS when QZ_DRIVE_C is <root>.
// AA and CC refer to BB; DD refers to no one and carries zero check words, so that
// any rewrite of it shows in its bytes.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"
#include "lib/format/load_format.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

constexpr std::uint16_t kEndValue = 0x4321;

// AA: block 1 lists BB's field 1; block 2 stands for BB's block 1.
inline TableSpec aa_table() {
  return {"ALPHA", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 1}}, Ref(2, 1)}};
}
inline TableSpec aa_without_bb() {
  return {"ALPHA", 1, {{Field(1), Field(0)}}, {Block{{1, 1, 1}}}};
}
inline TableSpec bb_table(std::uint16_t number = 2) {
  return {"BRAVO", number, {{Field(2), Field(1)}}, {Block{{2, 1, 2}, {1, 1, 2}}, Ref(1, 1)}};
}
// CC: one block with its own field, BB's field 1 and a field of table 4.
inline TableSpec cc_table() {
  return {"CHARLIE", 3, {{Field(1)}}, {Block{{3, 1, 1}, {2, 1, 1}, {4, 1, 1}}}};
}
inline TableSpec cc_without_bb() {
  return {"CHARLIE", 3, {{Field(1)}}, {Block{{3, 1, 1}, {4, 1, 1}}}};
}
inline TableSpec dd_table() { return {"DELTA", 4, {{Field(1)}}, {Block{{4, 1, 1}}}}; }

inline Bytes table_bytes(const TableSpec& table) { return table_file_bytes(table, true, kEndValue); }
inline Bytes dd_bytes() {
  table_file t = build_table(dd_table());
  return encode_load_file(t.image.data(), t.top, 0, 0, 0, CheckWords::kZero);
}


// The table of tables as these tests store it: at base 0x0100, with an end record.
inline Bytes tables_file(const std::vector<std::string>& prefixes) {
  return load_file(table_of_tables_image(prefixes), 0x0100, true, 7);
}

inline void write_product(const TempDir& dir, const std::vector<std::string>& prefixes) {
  dir.write(kTableOfTables, tables_file(prefixes));
  dir.write_text(kNamesFile, "names\n");
  dir.write(table_path("AA"), table_bytes(aa_table()));
  dir.write(table_path("BB"), table_bytes(bb_table()));
  dir.write(table_path("CC"), table_bytes(cc_table()));
  dir.write(table_path("DD"), dd_bytes());
}

// The application table of prefix as it lies in the product directory below root.
inline table_file read_product_table(const TempDir& dir, const std::string& prefix) {
  ProductEnv env(dir.path());
  Dos dos(env);
  std::string path = "C:\\QZSYS\\QZ" + prefix + "TABL.LD4";
  table_file t;
  int handle = dos.open(path.c_str(), OpenMode::kRead);
  EXPECT_GE(handle, 0) << path;
  EXPECT_EQ(read_load_file(dos, handle, t.image, t.base, t.top, t.has_end, t.end_value), kLoadRead)
      << path;
  return t;
}

// The product after BB's number 2 was taken out of the other tables.
inline void expect_bb_unlinked(const TempDir& dir) {
  EXPECT_EQ(dir.read(table_path("AA")), table_bytes(aa_without_bb()));
  EXPECT_EQ(dir.read(table_path("BB")), table_bytes(bb_table()));
  EXPECT_EQ(dir.read(table_path("CC")), table_bytes(cc_without_bb()));
  EXPECT_EQ(dir.read(table_path("DD")), dd_bytes());
}

// The loading line of prefix's table when it loads.
inline std::string loaded(const std::string& prefix, char drive = 'C') {
  return std::string("Loading ") + drive + ":\\QZSYS\\QZ" + prefix + "TABL.LD4 ... loaded\n";
}

// What the search over the product prints while number 2 is taken out.
inline std::string unlinking_bb_output(char drive = 'C') {
  return loaded("AA", drive) +
         "  Deleting from block 1:  2, 1, 1\n"
         "  Deleting from block 2:  2, 1, 0\n" +
         loaded("BB", drive) + loaded("CC", drive) +
         "  Deleting from block 1:  2, 1, 1\n" + loaded("DD", drive);
}

}  // namespace qz::test
