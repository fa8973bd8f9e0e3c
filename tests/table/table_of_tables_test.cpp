// The slots of the table of tables.
#include "lib/table/table_of_tables.h"

#include <gtest/gtest.h>

#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// Checks the layout and the byte-level operations of an array of 31 six-byte slots held in a plain
// image. Slots are numbered from 1, so slot n begins at 6 * (n - 1): slot 31 at 180, with the
// array ending at 186. The tests build an image with table_of_tables_image, pass its bytes to the
// slot functions and compare the answers or the entire image.
TEST(TableOfTables, ThirtyOneSlotsOfSixBytes) {
  EXPECT_EQ(slot_offset(1), 0u);
  EXPECT_EQ(slot_offset(2), 6u);
  EXPECT_EQ(slot_offset(kSlotCount), 180u);
  EXPECT_EQ(slot_offset(kSlotCount) + kSlotSize, 186u);
}

// exact and ignored hold the answers expected for LetterCase::kExact and LetterCase::kIgnored.
struct Compare {
  const char* name;
  const char* slot;  // bytes 0 and 1 of the slot
  const char* two;
  bool exact;
  bool ignored;
};

class SlotCompare : public ::testing::TestWithParam<Compare> {};

TEST_P(SlotCompare, WithAndWithoutLetterCase) {
  const Compare& c = GetParam();
  // The slot under test sits between two others whose letters occur in no case, so an answer taken
  // from a neighbour fails the cases that expect a match.
  Bytes image = table_of_tables_image({"QQ", c.slot, "RR"});
  EXPECT_EQ(slot_holds(image.data(), 2, c.two, LetterCase::kExact), c.exact);
  EXPECT_EQ(slot_holds(image.data(), 2, c.two, LetterCase::kIgnored), c.ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotCompare,
    ::testing::Values(Compare{"same", "AB", "AB", true, true},
                      Compare{"lower_in_slot", "ab", "AB", false, true},
                      Compare{"mixed", "aB", "Ab", false, true},
                      Compare{"other_letters", "AC", "AB", false, false},
                      Compare{"second_byte_only", "XB", "AB", false, false},
                      // Only a to z fold: @/` and [/{ differ by the same bit.
                      Compare{"at_and_backquote", "@[", "`{", false, false},
                      Compare{"latin1_letters", "\xE0\xE9", "\xC0\xC9", false, false},
                      Compare{"digits", "12", "12", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableOfTables, FreeMeansExactlyTwoSpaces) {
  Bytes image = table_of_tables_image({"  ", " A", "A ", "AA"});
  image[slot_offset(4)] = 0;
  image[slot_offset(4) + 1] = 0;
  EXPECT_TRUE(slot_is_free(image.data(), 1));
  EXPECT_FALSE(slot_is_free(image.data(), 2));
  EXPECT_FALSE(slot_is_free(image.data(), 3));
  EXPECT_FALSE(slot_is_free(image.data(), 4));  // zero bytes are not free
}

TEST(TableOfTables, SettingAndFreeingTouchOnlyBytesZeroAndOne) {
  Bytes image = table_of_tables_image({"AA", "BB", "CC"});
  Bytes before = image;
  set_slot(image.data(), 2, "XY");
  Bytes expected = before;
  // Offsets 6 and 7 are bytes 0 and 1 of slot 2; comparing whole images catches a write anywhere
  // else.
  expected[6] = 'X';
  expected[7] = 'Y';
  EXPECT_EQ(image, expected);
  free_slot(image.data(), 2);
  EXPECT_EQ(image, table_of_tables_image({"AA", "  ", "CC"}));
  EXPECT_TRUE(slot_is_free(image.data(), 2));
}

}  // namespace
}  // namespace qz::test
