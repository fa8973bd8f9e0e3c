// The tools' words for the rules' events: one row for each kind, and each number of
// an event in its place in the words (numbers all different, so a swap shows).
#include "lib/tool/rule_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace qz::test {
namespace {

using enum RuleEvent;

// Tallies the rows by kind, then looks up each kind by its number, so a missing row shows as 0 and
// a doubled one as 2.
TEST(RuleWords, OneRowForEveryKind) {
  std::map<RuleEvent, int> rows;
  for (const rule_words_row& row : rule_words()) ++rows[row.kind];
  // The range runs from 0 through kNumberHeldByOther, so a kind numbered after that one goes
  // unchecked until this bound is moved.
  for (int k = 0; k <= static_cast<int>(kNumberHeldByOther); ++k) {
    // operator[] adds a zero count for a kind that has no row, so the lookup needs no test for
    // presence.
    EXPECT_EQ(rows[static_cast<RuleEvent>(k)], 1) << "kind " << k;
  }
}

// The text is the whole expected message: leading spaces count, and there is no newline at the
// end.
struct WordsCase {
  RuleEvent kind;
  const char* text;
};

// One event serves all the cases and only its kind changes, so the words alone decide which fields
// appear. For kBlockNumberTooLarge, field 14, file 13, block 12 and limit 17 give "Field: 14 File:
// 13. Block reference 12 > 17."
TEST(RuleWords, PutEachNumberInItsPlace) {
  // No expected text contains 18, so words that took listing_block instead of another number would
  // fail.
  rule_event e{.table = 11,
               .block = 12,
               .file = 13,
               .field = 14,
               .other_table = 15,
               .other_block = 16,
               .limit = 17,
               .listing_block = 18};
  // The four strings differ as the numbers do: kSameTableNumber needs both NAME and OWN,
  // kPrefixInOtherSlot both HO and PR.
  std::strcpy(e.name.text, "NAME");
  std::strcpy(e.other_name.text, "OWN");
  std::strcpy(e.prefix.text, "PR");
  std::strcpy(e.holder.text, "HO");
  const WordsCase cases[] = {
      {kBlockNumberTooLarge, "Field: 14 File: 13. Block reference 12 > 17."},
      {kNoAddFieldListed, "Field: 14 File: 13. No Add bit specified but field is in block 12."},
      {kFieldNotListed, "Field: 14 File: 13. Does not appear in block 12."},
      {kListedFieldMissing, "Block: 12. Table: 11 File: 13 Field: 14 nonexistent"},
      {kListedFieldElsewhere,
       "  Block: 12. Table: 11 File: 13 Field: 14 block number 16 doesn't match"},
      {kReferenceToBlockZero, "Table: NAME Block: 12. Reference to other block is 0."},
      {kReferenceBeyondBlocks,
       "Table: NAME Block: 12. Reference to other block: 16 greater than 17."},
      {kReferenceToReferenceBlock, "Table: NAME Block: 12. Reference to reference block: 16."},
      {kNoAddFieldInOtherBlock,
       "Table: NAME Field: 14 File: 13. No Add bit specified but field is in table 15 block 16."},
      {kTableFull, "Table: NAME Block: 12. Table full."},
      {kEntryAdded, "  Added Table: 11 File: 13 Field 14 to Table: 15 Block: 16."},
      {kTooManyBlocks, "Table: NAME Block: 12. Too many blocks."},
      {kBlockTooLargeForReference, "Table: 11 Block: 12. Block number too large for a reference."},
      {kOtherListedFieldMissing, "Table: 11 Block: 12. Table: 15 File: 13 Field: 14 nonexistent"},
      {kReferenceBlockAdded, "  Added block reference 12 to NAME. Table: 11 Block 16."},
      {kBlockReferenceIncorrect,
       "  Table: NAME Block: 12. Block reference incorrect. Table: 15 Block: 16"},
      {kEntryDeleted, "  Deleting from block 12:  11, 13, 14"},
      {kEntryReplaced, "  Replacing in block 12:   11, 13, 14"},
      {kLinkNumberOutOfRange, "Table: NAME Number: 11. Table number is not between 1 and 31."},
      {kSameTableNumber, "Table: NAME Number: 11. Same table number as OWN."},
      {kClaimNumberOutOfRange, "Application PR: table number 11 is not between 1 and 31."},
      {kPrefixInOtherSlot, "Use QZTBLREM to remove application HO, number 11, before installing PR"},
      {kSlotHeldByOther, "Use QZTBLREM to remove application HO, number 11, before installing PR"},
      {kNumberHeldByOther, "Application HO has table number 11"},
  };
  // EXPECT_EQ does not end the test, so one run reports every wrong text.
  for (const WordsCase& c : cases) {
    e.kind = c.kind;
    EXPECT_EQ(rule_text(e), c.text);
  }
}

}  // namespace
}  // namespace qz::test
