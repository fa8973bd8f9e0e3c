/*
 * Supplies the sample table, the small byte helpers and the round-trip check on which the tests of
 * the text form rest. The check sends a file through printing, assembly and a second printing, and
 * measures the results against the loader, the writer and the tools' own validation. The sample
 * table and the refusal cases are built once and handed out as constants, so a test that changes
 * something works on a copy. Failures are reported without stopping the caller, which gets the
 * first text back for checks of its own.
 */
#include "tests/text/text_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "lib/format/bytes.h"
#include "lib/rules/validate.h"

namespace qz::test {

// Fields and members agree with each other: field 1 of both files is in block 1, file 2's field 2
// is in block 3, and file 1's field 2 is marked no-add and so is missing from block 2. A change
// here shifts the offsets that the layout tests write out.
const TableSpec& two_files() {
  static const TableSpec table{
      "ALPHA",
      1,
      {{Field(1), Field(2, kNoAdd), Field(0)}, {Field(1), Field(3)}},
      {Block{{1, 1, 1}, {1, 2, 1}, {2, 3, 1, true}}, Ref(2, 4), Block{{1, 2, 2}}}};
  return table;
}

// Takes b by value and extends that copy, so calls can be nested to join several pieces and the
// arguments stay as they were.
Bytes plus(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

void set_word(table_file& t, int at, int value) {
  // Negative values wrap to 16 bits, so -1 is stored as 0xFFFF, which is how the tests set
  // negative counts. at is not checked; both bytes must lie in the image.
  put16(&t.image[at], static_cast<std::uint16_t>(value));
}

bool tools_accept(const table_file& loaded) {
  // index_blocks writes to the table, so it gets a copy and the caller's stays untouched. The copy
  // is on the heap because the image alone takes 16384 bytes.
  auto t = std::make_unique<table_file>(loaded);
  // Both load checks come first, so index_blocks and validate_table see a table only when its
  // parts have been found to be in place.
  if (table_format_fault(*t) != nullptr || table_layout_fault(*t) != nullptr) return false;
  index_blocks(*t);
  return validate_table(*t, 0);
}

// A table of tables gets no check of its refusal here, so prefixes that the tools would not find
// still pass; refusal_cases() covers those.
std::string expect_round_trip(const std::vector<std::uint8_t>& file, table_kind kind) {
  table_text printed = print_table_text(file, kind);
  EXPECT_EQ(printed.fault, "") << printed.text;
  table_assembly assembled = assemble_table_text(printed.text, kind);
  EXPECT_EQ(assembled.error, "") << "line " << assembled.line << " of\n" << printed.text;
  if (kind == table_kind::kApplication) {
    // Refused exactly when the tools' own checks refuse the table.
    EXPECT_EQ(assembled.refusal.empty(), tools_accept(load_table_bytes(file).t))
        << assembled.refusal << "\n"
        << printed.text;
  }
  // The expected bytes come from loading and writing the input without any text between, so a loss
  // in the text shows even when the input's records are unusual.
  EXPECT_EQ(assembled.file, writer_bytes(load_table_bytes(file), kind)) << printed.text;
  // No notes means that the input was already in a form the tools write, and then the bytes must
  // match it exactly, records and check words included.
  if (printed.notes.empty()) {
    EXPECT_EQ(assembled.file, file) << printed.text;
  }
  table_text again = print_table_text(assembled.file, kind);
  // The text must be stable: printing what it assembles to gives the same text, now without notes,
  // whatever was noted about the input.
  EXPECT_EQ(again.text, printed.text);
  EXPECT_TRUE(again.notes.empty());
  return printed.text;
}

const std::vector<RefusalCase>& refusal_cases() {
  // The line numbers count from 1 and include each statement in the string. In the first case the
  // field of block 7 is the fifth line, while the text has 2 blocks. In the field list case,
  // blocks at 0x00CE is 26 + 2 * 90 = 206, directly behind the directory, while the list lies at
  // 0, over the name. Adding a line above a faulty statement means changing its number as well.
  static const std::vector<RefusalCase> cases = {
    {"FieldOfABlockBeyondTheCount",
     "name \"ALPHA\"\n"
     "end-record none\n"
     "table-number 1\n"
     "file 1\n"
     "  field 1 block 7\n"
     "blocks\n"
     "block 1\n"
     "  member table 1 file 1 field 1\n"
     "block 2 reference to table 2 block 1\n"
     "end files 1 fields 1 blocks 2\n",
     5, "the tools would refuse this table: Field: 1 File: 1. Block reference 7 > 2."},
    {"NoAddFieldListedInItsBlock",
     "name \"ALPHA\"\n"
     "end-record none\n"
     "table-number 1\n"
     "file 1\n"
     "  field 1 block 1 no-add\n"
     "blocks\n"
     "block 1\n"
     "  member table 1 file 1 field 1\n"
     "end files 1 fields 1 blocks 1\n",
     5,
     "the tools would refuse this table: Field: 1 File: 1. No Add bit specified but field is in "
     "block 1."},
    {"MissingMember",
     "name \"ALPHA\"\n"
     "end-record none\n"
     "table-number 1\n"
     "file 1\n"
     "  field 1 block 1\n"
     "  field 2 block 1\n"
     "blocks\n"
     "block 1\n"
     "  member table 1 file 1 field 1\n"
     "end files 1 fields 2 blocks 1\n",
     6, "the tools would refuse this table: Field: 2 File: 1. Does not appear in block 1."},
    {"MemberOfAFieldThatDoesNotExist",
     "name \"ALPHA\"\n"
     "end-record none\n"
     "table-number 1\n"
     "file 1\n"
     "  field 1 block 1\n"
     "blocks\n"
     "block 1\n"
     "  member table 1 file 1 field 1\n"
     "  member table 1 file 1 field 2\n"
     "end files 1 fields 1 blocks 1\n",
     9, "the tools would refuse this table: Block: 1. Table: 1 File: 1 Field: 2 nonexistent"},
    {"FileCountThatDoesNotMatchTheMembers",
     "name \"ALPHA\"\n"
     "end-record none\n"
     "table-number 1\n"
     "file-count -1\n"
     "blocks\n"
     "block 1\n"
     "  member table 1 file 1 field 1\n"
     "end files 0 fields 0 blocks 1\n",
     7, "the tools would refuse this table: Block: 1. Table: 1 File: 1 Field: 1 nonexistent"},
    {"FieldListOverTheHeader",
     "name \"\" nul-padded\n"  // the field list over it gives its bytes as 0
     "end-record none\n"
     "table-number 1\n"
     "file 1\n"
     "file 2\n"
     "  list-at 0x0000\n"
     "  field 1\n"
     "blocks at 0x00CE\n"
     "end files 2 fields 1 blocks 0\n",
     6,
     "the tools would refuse this table (\"Table Format Error\"): a file's field list lies "
     "outside the space between the file directory and the block area"},
    {"LowerCasePrefix",
     "base 0\n"
     "end-record none\n"
     "slot 1 \"PA\" 01 02 03 04\n"
     "slot 2 \"gl\" 02 03 04 05\n"
     "end slots 2\n",
     4,
     "the tools would misread this table: expected slot 2 to hold its prefix in capitals, as the "
     "tools store it, found \"gl\", which QZTBLINS and QZTBLDEL do not find",
     table_kind::kTableOfTables},
    {"SlotOfZeroBytes",
     "base 0\n"
     "end-record none\n"
     "slot 1 free\n"
     "slot 2 \"\\x00\\x00\"\n"
     "end slots 2\n",
     4,
     "the tools would misread this table: expected slot 2 to hold a prefix (two characters of a "
     "DOS name) or two spaces, found \"\\x00\\x00\", which names no application",
     table_kind::kTableOfTables},
    {"PrefixInTwoSlots",
     "base 0\n"
     "end-record none\n"
     "slot 1 \"PA\"\n"
     "slot 2 free\n"
     "slot 3 \"PA\"\n"
     "end slots 3\n",
     5,
     "the tools would misread this table: expected each prefix in one slot, found \"PA\" in "
     "slots 1 and 3: QZTBLREM and QZTBLDEL act on slot 1 only, and QZTBLINS refuses PA under "
     "either number",
     table_kind::kTableOfTables},
};
  return cases;
}

// Lines keep their indentation and any comment behind a statement. Just blanks are skipped when
// looking for the first character, so a line holding a tab would count as a statement.
std::vector<std::string> statements_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find('\n', from);
    // A last line without a line feed is taken up to the end of the text; from then lands one past
    // the size and ends the loop.
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace qz::test
