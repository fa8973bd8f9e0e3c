// unlink_application on small tables: which entries and blocks go, which get
// placeholders, the report lines, and the block bytes of the fields afterwards.
#include "lib/rules/unlink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/table_builder.h"

namespace qz {
namespace {

using test::Block;
using test::BlockSpec;
using test::Field;
using test::FileSpec;
using test::kNoAdd;
using test::Ref;
using test::TableSpec;

// Runs unlink_application on t and gives back what it printed.
std::string unlink_printing(table_file& t, std::uint16_t number) {
  // One call gives both results: t is changed in place and the report comes back as text.
  return test::worded_by([&](rule_observer* out) { unlink_application(t, number, out); });
}

// Two spaces follow the colon here and three in replacing(). A reference block is reported with
// its target block as the file and 0 as the field: Ref(5, 2) in block 5 gives "5, 2, 0".
std::string deleting(unsigned block, unsigned table, unsigned file, unsigned field) {
  return "  Deleting from block " + std::to_string(block) + ":  " + std::to_string(table) + ", " +
         std::to_string(file) + ", " + std::to_string(field) + "\n";
}

std::string replacing(unsigned block, unsigned table, unsigned file, unsigned field) {
  return "  Replacing in block " + std::to_string(block) + ":   " + std::to_string(table) + ", " +
         std::to_string(file) + ", " + std::to_string(field) + "\n";
}

struct UnlinkCase {
  std::string name;
  std::uint16_t number;
  TableSpec before;
  TableSpec after;  // the whole table as it must be afterwards
  // Block numbers in these lines are those from before the call: with blocks 2 and 3 both deleted,
  // the second line still says 3.
  std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& os, const UnlinkCase& c) { return os << c.name; }

// The table under test is number 2 in each case, so entries naming 2 are its own and the number
// taken out is always a foreign one.
TableSpec table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return TableSpec{"OTHER", 2, std::move(files), std::move(blocks)};
}

// One file whose fields point at the given blocks.
std::vector<FileSpec> fields_in(std::vector<test::FieldSpec> fields) { return {std::move(fields)}; }

// A regular block, reference blocks 2 to 130 into table 4 except block 100 and block
// 129, which point into table 5: block bytes reach only up to 127.
UnlinkCase many_blocks_case() {
  std::vector<BlockSpec> before{Block{{4, 1, 1}}};
  std::vector<BlockSpec> after{Block{{4, 1, 1}}};
  for (unsigned k = 2; k <= 130; ++k) {
    // Up to k = 130 the remainder is k itself, so the reference in block 100 points at block 100
    // of its table and the report reads "5, 100, 0".
    std::uint8_t target = static_cast<std::uint8_t>(k % 250);
    if (k == 100 || k == 129) {
      before.push_back(Ref(5, target));
    } else {
      before.push_back(Ref(4, target));
      after.push_back(Ref(4, target));
    }
  }
  // Block 100 goes, so the field naming it gets 0, while 101 drops to 100 with its flag kept and
  // 127 drops to 126. Block 129 is beyond what a field's byte can name, so its removal must leave
  // the fields alone.
  return {"more_than_127_blocks", 5,
          table(fields_in({Field(99), Field(100), Field(101, kNoAdd), Field(127)}), before),
          table(fields_in({Field(99), Field(0), Field(100, kNoAdd), Field(126)}), after),
          {deleting(100, 5, 100, 0), deleting(129, 5, 129, 0)}};
}

// The rules behind the cases: a regular block is never dropped, because reference blocks in other
// tables name it by number; if its last entry goes and nothing was kept, that entry becomes the
// placeholder {31, 1, 1}. A reference block is deleted when no regular block follows it, else it
// becomes Ref(31, 1) so that later regular blocks keep their numbers. Fields of a removed or
// replaced reference block get 0. Number 37 is 32 + 5, so a comparison of the low five bits alone
// would wrongly hit table 5.
std::vector<UnlinkCase> unlink_cases() {
  // In the worked example block 1 keeps {4, 1, 1}, block 2 is left with a placeholder, block 3
  // becomes Ref(31, 1) because regular block 4 follows, and block 5 is deleted because only a
  // reference block comes after it. Fields naming 3 and 5 turn to 0, 6 turns to 5, and 7, which
  // lies past the last block, still moves down to 6.
  return {
      {"worked_example", 5,
       table({{Field(1), Field(2), Field(3, kNoAdd), Field(4), Field(5), Field(6, kNoAdd), Field(0),
               Field(7)},
              {Field(6), Field(0, kNoAdd)}},
             {Block{{5, 2, 7}, {4, 1, 1}, {5, 3, 2}}, Block{{5, 1, 4}, {5, 2, 2}}, Ref(5, 6),
              Block{{6, 1, 3}}, Ref(5, 2), Ref(7, 3)}),
       table({{Field(1), Field(2), Field(0), Field(4), Field(0), Field(5, kNoAdd), Field(0),
               Field(6)},
              {Field(5), Field(0, kNoAdd)}},
             {Block{{4, 1, 1}}, Block{{31, 1, 1}}, Ref(31, 1), Block{{6, 1, 3}}, Ref(7, 3)}),
       {deleting(1, 5, 2, 7), deleting(1, 5, 3, 2), deleting(2, 5, 1, 4), replacing(2, 5, 2, 2),
        replacing(3, 5, 6, 0), deleting(5, 5, 2, 0)}},
      {"nothing_to_remove", 5,
       table(fields_in({Field(1), Field(2)}), {Block{{2, 1, 1}, {4, 1, 2}}, Ref(6, 3)}),
       table(fields_in({Field(1), Field(2)}), {Block{{2, 1, 1}, {4, 1, 2}}, Ref(6, 3)}),
       {}},
      {"number_above_31_names_nothing", 37,
       table(fields_in({Field(1), Field(2)}), {Block{{5, 1, 1}}, Ref(5, 3)}),
       table(fields_in({Field(1), Field(2)}), {Block{{5, 1, 1}}, Ref(5, 3)}),
       {}},
      {"empty_block_area", 5, table(fields_in({Field(0)}), {}), table(fields_in({Field(0)}), {}),
       {}},
      {"one_entry_block", 5,
       table(fields_in({Field(1), Field(2)}), {Block{{5, 1, 1}}, Block{{2, 1, 2}}}),
       table(fields_in({Field(1), Field(2)}), {Block{{31, 1, 1}}, Block{{2, 1, 2}}}),
       {replacing(1, 5, 1, 1)}},
      {"entry_in_the_middle", 5,
       table(fields_in({Field(1)}), {Block{{4, 1, 1}, {5, 1, 2}, {4, 1, 3}}, Block{{2, 1, 1}}}),
       table(fields_in({Field(1)}), {Block{{4, 1, 1}, {4, 1, 3}}, Block{{2, 1, 1}}}),
       {deleting(1, 5, 1, 2)}},
      {"last_entry_after_a_kept_one", 5,
       table(fields_in({Field(1), Field(2)}),
             {Block{{4, 1, 1}, {5, 1, 2}, {5, 1, 3}}, Block{{2, 1, 2}}}),
       table(fields_in({Field(1), Field(2)}), {Block{{4, 1, 1}}, Block{{2, 1, 2}}}),
       {deleting(1, 5, 1, 2), deleting(1, 5, 1, 3)}},
      {"last_entry_of_the_block_area_after_a_kept_one", 5,
       table(fields_in({Field(1)}), {Block{{2, 1, 1}, {5, 4, 4}}}),
       table(fields_in({Field(1)}), {Block{{2, 1, 1}}}), {deleting(1, 5, 4, 4)}},
      {"all_entries_removed", 5,
       table(fields_in({Field(1), Field(2)}),
             {Block{{5, 1, 1}, {5, 1, 2}, {5, 1, 3}}, Block{{2, 1, 2}}}),
       table(fields_in({Field(1), Field(2)}), {Block{{31, 1, 1}}, Block{{2, 1, 2}}}),
       {deleting(1, 5, 1, 1), deleting(1, 5, 1, 2), replacing(1, 5, 1, 3)}},
      {"no_regular_blocks", 5,
       table(fields_in({Field(1), Field(2, kNoAdd), Field(3), Field(4)}),
             {Ref(5, 1), Ref(4, 2), Ref(5, 3)}),
       table(fields_in({Field(0), Field(1, kNoAdd), Field(0), Field(2)}), {Ref(4, 2)}),
       {deleting(1, 5, 1, 0), deleting(3, 5, 3, 0)}},
      {"two_reference_blocks_in_a_row", 5,
       table(fields_in({Field(1), Field(2), Field(3), Field(4, kNoAdd), Field(5)}),
             {Block{{4, 1, 1}}, Ref(5, 1), Ref(5, 2), Ref(6, 1)}),
       table(fields_in({Field(1), Field(0), Field(0), Field(2, kNoAdd), Field(3)}),
             {Block{{4, 1, 1}}, Ref(6, 1)}),
       {deleting(2, 5, 1, 0), deleting(3, 5, 2, 0)}},
      {"reference_block_before_a_regular_block", 5,
       table(fields_in({Field(1, kNoAdd), Field(2), Field(3)}),
             {Ref(5, 2), Block{{4, 1, 1}}, Ref(6, 1)}),
       table(fields_in({Field(0), Field(2), Field(3)}), {Ref(31, 1), Block{{4, 1, 1}}, Ref(6, 1)}),
       {replacing(1, 5, 2, 0)}},
      {"placeholders_carry_the_aux_flag", 5,
       table(fields_in({Field(2)}),
             {BlockSpec{{5, 3, 0, true}}, Block{{5, 1, 1, true}}, Block{{5, 1, 2}, {5, 1, 3, true}}}),
       table(fields_in({Field(2)}),
             {BlockSpec{{31, 1, 0, true}}, Block{{31, 1, 1, true}}, Block{{31, 1, 1, true}}}),
       {replacing(1, 5, 3, 0), replacing(2, 5, 1, 1), deleting(3, 5, 1, 2), replacing(3, 5, 1, 3)}},
      {"the_entry_that_ends_the_block_keeps_its_aux_flag", 5,
       table(fields_in({Field(1)}), {Block{{4, 1, 1, true}, {5, 1, 2}}}),
       table(fields_in({Field(1)}), {Block{{4, 1, 1, true}}}), {deleting(1, 5, 1, 2)}},
      // A block that opens with field 0 but runs on is no reference block: its entries
      // go one by one and it keeps its number.
      {"block_opening_with_field_0_that_runs_on", 5,
       table(fields_in({Field(1), Field(2)}), {BlockSpec{{5, 3, 0}, {4, 1, 1}}, Ref(5, 1)}),
       table(fields_in({Field(1), Field(0)}), {Block{{4, 1, 1}}}),
       {deleting(1, 5, 3, 0), deleting(2, 5, 1, 0)}},
      // Placeholders name table 31; taking out application 31 itself must leave no
      // entry that names it, so there they name table 0.
      {"removing_31_leaves_placeholders_naming_no_table", 31,
       table(fields_in({Field(1), Field(2)}), {Block{{31, 1, 1}}, Ref(31, 2), Block{{4, 1, 1}}}),
       table(fields_in({Field(1), Field(0)}), {Block{{0, 1, 1}}, Ref(0, 1), Block{{4, 1, 1}}}),
       {replacing(1, 31, 1, 1), replacing(2, 31, 2, 0)}},
      many_blocks_case(),
  };
}

class UnlinkTest : public testing::TestWithParam<UnlinkCase> {};

TEST_P(UnlinkTest, LeavesTheTableAsExpected) {
  const UnlinkCase& c = GetParam();
  table_file t = test::build_table(c.before);
  // Indexes the table once, before the change; block_count and first_block are checked below
  // without a second call, so unlink_application has to keep them right itself.
  index_blocks(t);
  std::string printed = unlink_printing(t, c.number);

  // Joined into one string, so a missing, extra or misplaced line fails the comparison.
  std::string expected_lines;
  for (const std::string& line : c.lines) expected_lines += line;
  EXPECT_EQ(printed, expected_lines);
  std::vector<std::uint8_t> expected = test::table_image_bytes(c.after);
  // Stops here on a wrong size, as the next comparison takes its range from t.top. What the image
  // holds from top on is not compared.
  ASSERT_EQ(t.top, expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(t.image.begin(), t.image.begin() + t.top), expected);
  EXPECT_EQ(test::blocks_of(t), c.after.blocks);
  // Guards the stored count against drifting from the blocks: the many-blocks case goes from 130
  // to 128.
  EXPECT_EQ(t.block_count, static_cast<std::int16_t>(c.after.blocks.size()));
  EXPECT_EQ(t.first_block, block_area(t.image));
  // The flag must be set exactly when the bytes differ, so a run that finds nothing to remove has
  // to leave it at 0.
  EXPECT_EQ(t.modified, expected != test::table_image_bytes(c.before) ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, UnlinkTest, testing::ValuesIn(unlink_cases()),
                         [](const testing::TestParamInfo<UnlinkCase>& info) {
                           return info.param.name;
                         });

// The worked example again, read through the navigation operations, with its block
// counts and sizes spelled out.
TEST(UnlinkWorkedExample, CountsAndSizes) {
  // Relies on the worked example being the first in the list; new cases belong after it.
  UnlinkCase c = unlink_cases().front();
  table_file t = test::build_table(c.before);
  index_blocks(t);
  std::uint16_t top = t.top;
  ASSERT_EQ(t.block_count, 6);
  unlink_printing(t, 5);
  // Only block 5 disappears; the placeholders keep blocks 2 and 3 in the count.
  EXPECT_EQ(t.block_count, 5);
  // Four entries of three bytes are deleted: two from block 1, one from block 2 and the single one
  // of block 5. Replacing an entry does not change the size.
  EXPECT_EQ(t.top, top - 12);
  EXPECT_EQ(t.modified, 1);
  // Field 6 named block 6, which is now block 5, and keeps its flag; field 3 named the replaced
  // block 3 and loses the flag along with the number.
  EXPECT_EQ(test::block_byte_of(t, 1, 6), kNoAddBit | 5);
  EXPECT_EQ(test::block_byte_of(t, 1, 3), 0);
  // Regular block 4 is still found under its old number, since the placeholder in block 3 holds
  // the place before it.
  position fourth = find_block(t, 4);
  ASSERT_NE(fourth, kNone);
  EXPECT_EQ(block_has_entry(t, 6, 1, 3, fourth), 1);
  EXPECT_EQ(find_block(t, 6), kNone);
}

TEST(DeleteEntry, MovesTheRestOfTheBlockAreaDown) {
  table_file t = test::build_table(
      table(fields_in({Field(1)}), {Block{{4, 1, 1}, {5, 1, 2}}, Block{{6, 2, 2}}}));
  index_blocks(t);
  // Removes {4, 1, 1}, the first entry; block 1 lives on with its second entry and block 2 stays a
  // block of its own.
  delete_entry(t, t.first_block);
  EXPECT_EQ(test::blocks_of(t), (std::vector<BlockSpec>{Block{{5, 1, 2}}, Block{{6, 2, 2}}}));
  EXPECT_EQ(t.modified, 1);
}

TEST(DeleteEntry, IgnoresAnEntryThatDoesNotLieBelowTop) {
  table_file t = test::build_table(table(fields_in({Field(1)}), {Block{{4, 1, 1}}}));
  index_blocks(t);
  // A full copy, so the image comparison below also covers the bytes from top on.
  table_file before = t;
  // An entry takes three bytes, so one starting at top - 2 would run past the end; one at top
  // starts outside, and kNone is no position at all.
  delete_entry(t, t.top - 2);
  delete_entry(t, t.top);
  delete_entry(t, kNone);
  EXPECT_EQ(t.top, before.top);
  EXPECT_EQ(t.image, before.image);
  EXPECT_EQ(t.modified, 0);
}

}  // namespace
}  // namespace qz
