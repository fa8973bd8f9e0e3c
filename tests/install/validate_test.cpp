// validate_table on small tables: each error, the warning, and renumbering.
#include "lib/rules/validate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// One row of the test: a table to build, the number to hand to validate_table, and what must come
// back. The parameterised test below builds `table`, runs the call once and checks the return
// value, the printed text, the table's bytes and its modified flag against the row.
struct ValidateCase {
  std::string name;
  TableSpec table;
  // 0 asks for validation alone. Any other value is written into the table once validation passes,
  // even when it equals the present number.
  std::uint16_t new_number;
  // 1 when the table passes, which includes a table that only draws warnings; 0 on an error.
  int result;
  // The whole text, compared exactly. Warnings start with two spaces and errors do not.
  std::string out;
  // Empty means the bytes must still be those of `table` and the modified flag 0. A value means
  // the flag must be 1, even if the value equals `table`, as when number 2 is renumbered to 2.
  std::optional<TableSpec> after;  // the table afterwards when it changed
};

// GoogleTest prints a failing parameter through this operator; without it the report would fall
// back to a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const ValidateCase& c) { return os << c.name; }

// Table 2, "OWN".
TableSpec own(std::vector<FileSpec> files, std::vector<BlockSpec> blocks,
              std::uint16_t number = 2) {
  // The default number 2 is why the entries meant as the table's own start with 2 in the cases
  // below.
  return {"OWN", number, std::move(files), std::move(blocks)};
}

// A file of `count` fields in no block, but for the fields numbered in `in_block_1`.
FileSpec file_of(int count, const std::vector<int>& in_block_1) {
  FileSpec file(static_cast<std::size_t>(count), Field(0));
  // Field numbers start at 1, so field 300 sits at index 299. The numbers must lie in 1..count,
  // since the index is not checked.
  for (int field : in_block_1) file[static_cast<std::size_t>(field - 1)] = Field(1);
  return file;
}

// An entry reads {table, file, field}: {2, 2, 1} is reported as "Table: 2 File: 2 Field: 1". Block
// numbers start at 1 and reference blocks count too, so Field(3) against one block and one Ref
// gives "Block reference 3 > 2".
const std::vector<ValidateCase> kCases = {
    {"empty_table_passes", own({}, {}), 0, 1, "", {}},
    {"empty_table_takes_the_new_number", own({}, {}), 7, 1, "", own({}, {}, 7)},
    {"field_in_no_block_passes_whatever_its_no_add_bit",
     own({{Field(0), Field(0, kNoAdd)}}, {}),
     0,
     1,
     "",
     {}},
    {"listed_fields_pass",
     own({{Field(1), Field(2)}, {Field(1)}}, {Block{{2, 1, 1}, {2, 2, 1}}, Block{{2, 1, 2}}}),
     0,
     1,
     "",
     {}},
    {"block_number_beyond_the_count",
     own({{Field(1), Field(3)}}, {Block{{2, 1, 1}}, Ref(4, 1)}),
     0,
     0,
     "Field: 2 File: 1. Block reference 3 > 2.\n",
     {}},
    {"field_of_a_reference_block_is_not_looked_at",
     own({{Field(2), Field(2, kNoAdd)}}, {Block{{5, 1, 1}}, Ref(4, 1)}),
     0,
     1,
     "",
     {}},
    {"no_add_field_listed_in_its_block",
     own({{Field(1), Field(1, kNoAdd)}}, {Block{{2, 1, 1}, {2, 1, 2}}}),
     0,
     0,
     "Field: 2 File: 1. No Add bit specified but field is in block 1.\n",
     {}},
    {"no_add_field_not_listed_passes",
     own({{Field(1), Field(1, kNoAdd)}}, {Block{{2, 1, 1}}}),
     0,
     1,
     "",
     {}},
    {"field_missing_from_its_block",
     own({{Field(1)}, {Field(0), Field(1)}}, {Block{{2, 1, 1}, {3, 2, 2}}}),
     0,
     0,
     "Field: 2 File: 2. Does not appear in block 1.\n",
     {}},
    // An entry holds 8-bit field numbers: (2, 1, 44) lists field 44, never field 300.
    {"field_above_255_not_listed_by_its_low_byte",
     own({file_of(300, {44, 300})}, {Block{{2, 1, 44}}}),
     0,
     0,
     "Field: 300 File: 1. Does not appear in block 1.\n",
     {}},
    // Block 2 lists file 1 field 1, whose block byte names block 1.
    {"own_field_listed_in_another_block_warns",
     own({{Field(1)}}, {Block{{2, 1, 1}}, Block{{4, 3, 3}, {2, 1, 1}}}),
     0,
     1,
     "  Block: 2. Table: 2 File: 1 Field: 1 block number 1 doesn't match\n",
     {}},
    {"field_beyond_the_field_count",
     own({{Field(1)}}, {Block{{2, 1, 1}, {2, 1, 2}}}),
     0,
     0,
     "Block: 1. Table: 2 File: 1 Field: 2 nonexistent\n",
     {}},
    {"file_beyond_the_file_count",
     own({{Field(1)}}, {Block{{2, 1, 1}, {2, 2, 1}}}),
     0,
     0,
     "Block: 1. Table: 2 File: 2 Field: 1 nonexistent\n",
     {}},
    {"file_zero",
     own({{Field(1)}}, {Block{{2, 1, 1}, {2, 0, 1}}}),
     0,
     0,
     "Block: 1. Table: 2 File: 0 Field: 1 nonexistent\n",
     {}},
    {"field_zero_after_the_first_entry",
     own({{Field(1)}}, {Block{{2, 1, 1}, {2, 1, 0}}}),
     0,
     0,
     "Block: 1. Table: 2 File: 1 Field: 0 nonexistent\n",
     {}},
    {"entries_of_other_tables_are_not_looked_at",
     own({{Field(1)}}, {Block{{2, 1, 1}, {5, 9, 9}, {31, 0, 7}}}),
     0,
     1,
     "",
     {}},
    // The warning of block 1 comes out before the error of block 2.
    {"warning_then_error",
     own({{Field(2)}}, {Block{{2, 1, 1}}, Block{{2, 1, 1}, {2, 3, 3}}}),
     0,
     0,
     "  Block: 1. Table: 2 File: 1 Field: 1 block number 2 doesn't match\n"
     "Block: 2. Table: 2 File: 3 Field: 3 nonexistent\n",
     {}},
    {"only_the_first_error_is_printed",
     own({{Field(5), Field(1)}}, {Block{{2, 1, 1}}}),
     0,
     0,
     "Field: 1 File: 1. Block reference 5 > 1.\n",
     {}},
    // Own entries of regular blocks change; other tables' entries, reference blocks
    // and the aux flag stay.
    {"renumbering",
     own({{Field(1), Field(3)}, {Field(1)}},
         {Block{{2, 1, 1}, {7, 1, 1}, {2, 2, 1, true}}, Ref(2, 4), Block{{9, 9, 9}, {2, 1, 2}}}),
     12, 1, "",
     own({{Field(1), Field(3)}, {Field(1)}},
         {Block{{12, 1, 1}, {7, 1, 1}, {12, 2, 1, true}}, Ref(2, 4), Block{{9, 9, 9}, {12, 1, 2}}},
         12)},
    {"renumbering_also_the_entry_that_warns",
     own({{Field(1)}}, {Block{{2, 1, 1}}, Block{{2, 1, 1}}}), 3, 1,
     "  Block: 2. Table: 2 File: 1 Field: 1 block number 1 doesn't match\n",
     own({{Field(1)}}, {Block{{3, 1, 1}}, Block{{3, 1, 1}}}, 3)},
    {"renumbering_to_the_same_number", own({{Field(1)}}, {Block{{2, 1, 1}}}), 2, 1, "",
     own({{Field(1)}}, {Block{{2, 1, 1}}})},
    {"no_renumbering_after_a_failure",
     own({{Field(1)}, {Field(1)}}, {Block{{2, 1, 1}}}),
     9,
     0,
     "Field: 1 File: 2. Does not appear in block 1.\n",
     {}},
};

class ValidateTable : public testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTable, ResultMessagesAndTable) {
  const ValidateCase& c = GetParam();
  table_file t = build_table(c.table);
  index_blocks(t);
  // Neither expected result is -1, so a call that never assigns it fails the check.
  int result = -1;
  // The lambda fills `result` by reference while the returned string collects what the observer
  // words, so one run yields both.
  std::string out =
      worded_by([&](rule_observer* f) { result = validate_table(t, c.new_number, f); });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(out, c.out);
  // With no `after`, the input itself is the expectation, which shows that a failed or plain
  // validation changes no byte.
  const TableSpec& expected = c.after ? *c.after : c.table;
  // Only the first `top` bytes of the image are compared; anything beyond them is ignored.
  EXPECT_EQ(std::vector<std::uint8_t>(t.image.begin(), t.image.begin() + t.top),
            table_image_bytes(expected));
  // The bytes cannot show a renumbering to the same number, so the flag is checked separately.
  EXPECT_EQ(t.modified, c.after ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, ValidateTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ValidateCase>& info) {
                           // The case name becomes the end of the test's name, as in
                           // Tables/ValidateTable.ResultMessagesAndTable/file_zero. GoogleTest
                           // needs it unique and made of letters, digits and underscores.
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
