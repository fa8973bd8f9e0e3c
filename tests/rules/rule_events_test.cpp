// The rules' events, as data: for each rule, the events a small table (or table of
// tables) makes it tell, each with its numbers, in order; where a failed validation says
// the fault lies; and what the slot rules decide.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/rules/link.h"
#include "lib/rules/slots.h"
#include "lib/rules/unlink.h"
#include "lib/rules/validate.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// An event by its kind and numbers: the name, then every number that is not 0.
std::string shown_event(const rule_event& e) {
  // The position `at` is not put in the text, so two events that differ only there compare as
  // equal; AValidationErrorTellsWhereItLies checks it on its own. An event with block 3 and file 1
  // gives its kind as a number, then " block=3 file=1".
  std::ostringstream s;
  s << static_cast<int>(e.kind);
  const std::pair<const char*, const char*> texts[] = {{"name", e.name.text},
                                                       {"other_name", e.other_name.text},
                                                       {"prefix", e.prefix.text},
                                                       {"holder", e.holder.text}};
  for (const auto& [label, text] : texts) {
    // An empty text is left out just as a zero number is, so an expected event needs to set only
    // the fields its rule fills; one filled unexpectedly still shows up as a difference.
    if (text[0] != '\0') s << ' ' << label << '=' << text;
  }
  const std::pair<const char*, unsigned> numbers[] = {{"table", e.table},
                                                      {"block", e.block},
                                                      {"file", e.file},
                                                      {"field", e.field},
                                                      {"other_table", e.other_table},
                                                      {"other_block", e.other_block},
                                                      {"limit", e.limit},
                                                      {"listing_block", e.listing_block}};
  for (const auto& [label, value] : numbers) {
    if (value != 0) s << ' ' << label << '=' << value;
  }
  return s.str();
}

// Takes the event by value, so a case can fill the numbers with designated initializers and add
// the name in the same expression.
rule_event named(rule_event e, const char* name) {
  // strncpy fills the rest of the 20 bytes with zeros but writes no terminator after a name of 20
  // characters or more, so names passed here must be shorter.
  std::strncpy(e.name.text, name, 20);
  return e;
}

enum class Rule { kValidate, kMayLink, kLink, kUnlink };

// One run of one rule. For kUnlink the result must be true, because the test takes no result from
// unlink_application and leaves its own at true.
struct EventCase {
  std::string name;
  Rule rule;
  TableSpec p;           // the table validated or unlinked, or linked from (may_link: own)
  TableSpec q;           // the table linked into (may_link: the other)
  std::uint16_t number;  // unlink: the application taken out
  bool result;
  std::vector<rule_event> events;
};

// GoogleTest prints a parameter with this operator when a test fails; it is found through the
// namespace of EventCase, so it must stay beside the type.
std::ostream& operator<<(std::ostream& os, const EventCase& c) { return os << c.name; }

// Builds the table and then zeroes what follows the name in the first 20 bytes of the image, so
// that a name read from there ends after its own characters. The name may have at most 20
// characters: the subtraction is unsigned and would wrap around for a longer one.
table_file indexed(const TableSpec& shape) {
  table_file t = build_table(shape);
  std::memset(t.image.data() + shape.name.size(), 0, 20 - shape.name.size());
  index_blocks(t);
  return t;
}

// Table 1, with q_table giving table 2. Entries are written as table, file, field, so {1, 3, 4} in
// a block of this table lists its own file 3, field 4, and Ref(2, 7) points to block 7 of the
// other table.
TableSpec p_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"PT", 1, std::move(files), std::move(blocks)};
}
TableSpec q_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"QT", 2, std::move(files), std::move(blocks)};
}
// Fills q for the rules that take one table. The test indexes it all the same, so a table without
// files and blocks has to pass through indexed().
const TableSpec kNone = q_table({}, {});

// q: block 1 regular, block 2 regular, block 3 a reference into table 3.
const std::vector<BlockSpec> kQBlocks = {Block{{2, 1, 1}}, Block{{3, 1, 1}}, Ref(3, 5)};
// One file with one field, which names block 1. In a table whose block list is empty that number
// has no block behind it, which the may_link cases can afford as they expect only the table
// numbers to matter.
const std::vector<FileSpec> kQFiles = {{Field(1)}};

using enum RuleEvent;

// Field(n) gives the block that a field names, and files, fields and blocks count from 1. In the
// first case field 2 of file 1 names block 3 while the table has one block, hence block=3, file=1,
// field=2, limit=1. A case with result true may still tell events, such as a warning or an entry
// added. The list uses kNone, kQBlocks and kQFiles, so it must stay below them: objects at
// namespace scope are initialized in the order of their definitions.
const std::vector<EventCase> kCases = {
    // validate_table
    {"block_number_too_large",
     Rule::kValidate,
     p_table({{Field(0), Field(3)}}, {Block{{1, 1, 1}}}),
     kNone,
     0,
     false,
     {{.kind = kBlockNumberTooLarge, .block = 3, .file = 1, .field = 2, .limit = 1}}},
    {"no_add_field_listed",
     Rule::kValidate,
     p_table({{Field(1, kNoAdd)}}, {Block{{1, 1, 1}}}),
     kNone,
     0,
     false,
     {{.kind = kNoAddFieldListed, .block = 1, .file = 1, .field = 1}}},
    {"field_not_listed",
     Rule::kValidate,
     p_table({{Field(1), Field(1)}}, {Block{{1, 1, 1}}}),
     kNone,
     0,
     false,
     {{.kind = kFieldNotListed, .block = 1, .file = 1, .field = 2}}},
    {"listed_field_missing",
     Rule::kValidate,
     p_table({{Field(1)}}, {Block{{1, 1, 1}, {1, 3, 4}}}),
     kNone,
     0,
     false,
     {{.kind = kListedFieldMissing, .table = 1, .block = 1, .file = 3, .field = 4}}},
    {"listed_field_elsewhere_warns",
     Rule::kValidate,
     p_table({{Field(1)}}, {Block{{1, 1, 1}}, Block{{1, 1, 1}}}),
     kNone,
     0,
     true,
     {{.kind = kListedFieldElsewhere,
       .table = 1,
       .block = 2,
       .file = 1,
       .field = 1,
       .other_block = 1}}},
    // may_link
    {"other_number_out_of_range",
     Rule::kMayLink,
     p_table(kQFiles, {}),
     {"QT", 32, kQFiles, {}},
     0,
     false,
     {named({.kind = kLinkNumberOutOfRange, .table = 32}, "QT")}},
    {"same_table_number",
     Rule::kMayLink,
     p_table(kQFiles, {}),
     {"QT", 1, kQFiles, {}},
     0,
     false,
     {[] {
       // named() fills only the first name, so the second is copied in here. The first is the
       // other table's, QT, and the second is that of the table asking, PT.
       rule_event e = named({.kind = kSameTableNumber, .table = 1}, "QT");
       std::strcpy(e.other_name.text, "PT");
       return e;
     }()}},
    {"numbers_that_may_be_linked", Rule::kMayLink, p_table(kQFiles, {}), q_table(kQFiles, {}), 0,
     true, {}},
    // link_tables, pass 1
    {"reference_to_block_zero",
     Rule::kLink,
     p_table({{Field(1)}}, {Ref(2, 0)}),
     q_table(kQFiles, kQBlocks),
     0,
     false,
     {named({.kind = kReferenceToBlockZero, .block = 1}, "PT")}},
    {"reference_beyond_blocks",
     Rule::kLink,
     p_table({{Field(1)}}, {Ref(2, 7)}),
     q_table(kQFiles, kQBlocks),
     0,
     false,
     {named({.kind = kReferenceBeyondBlocks, .block = 1, .other_block = 7, .limit = 3}, "PT")}},
    {"reference_to_reference_block",
     Rule::kLink,
     p_table({{Field(1)}}, {Ref(2, 3)}),
     q_table(kQFiles, kQBlocks),
     0,
     false,
     {named({.kind = kReferenceToReferenceBlock, .block = 1, .other_block = 3}, "PT")}},
    {"no_add_field_in_other_block",
     Rule::kLink,
     p_table({{Field(1, kNoAdd)}}, {Ref(2, 2)}),
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{1, 1, 1}}}),
     0,
     false,
     {named({.kind = kNoAddFieldInOtherBlock,
             .file = 1,
             .field = 1,
             .other_table = 2,
             .other_block = 2},
            "PT")}},
    {"entry_added",
     Rule::kLink,
     p_table({{Field(0), Field(1)}}, {Ref(2, 2)}),
     q_table(kQFiles, kQBlocks),
     0,
     true,
     {{.kind = kEntryAdded,
       .table = 1,
       .file = 1,
       .field = 2,
       .other_table = 2,
       .other_block = 2}}},
    // link_tables, pass 2
    {"reference_block_added",
     Rule::kLink,
     p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 2, 3}}}),
     q_table({{Field(1)}, {Field(0), Field(0), Field(0)}}, {Block{{2, 1, 1}}}),
     0,
     true,
     {named({.kind = kReferenceBlockAdded,
             .table = 1,
             .block = 2,
             .file = 2,
             .field = 3,
             .other_block = 1},
            "QT")}},
    {"other_listed_field_missing",
     Rule::kLink,
     p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 4, 5}}}),
     q_table(kQFiles, kQBlocks),
     0,
     false,
     {{.kind = kOtherListedFieldMissing,
       .table = 1,
       .block = 1,
       .file = 4,
       .field = 5,
       .other_table = 2}}},
    {"block_reference_incorrect",
     Rule::kLink,
     p_table({{Field(1)}, {Field(2)}}, {Ref(3, 1), Block{{1, 2, 1}, {2, 1, 1}}}),
     q_table(kQFiles, kQBlocks),
     0,
     true,
     {named({.kind = kBlockReferenceIncorrect,
             .block = 1,
             .file = 1,
             .field = 1,
             .other_table = 2,
             .other_block = 1,
             .listing_block = 2},
            "QT")}},
    // unlink_application
    {"entries_deleted_and_replaced",
     Rule::kUnlink,
     q_table({{Field(1), Field(2)}}, {Block{{2, 1, 1}, {4, 7, 8}}, Block{{4, 1, 2}}}),
     kNone,
     4,
     true,
     {{.kind = kEntryDeleted, .table = 4, .block = 1, .file = 7, .field = 8},
      {.kind = kEntryReplaced, .table = 4, .block = 2, .file = 1, .field = 2}}},
    {"reference_block_deleted",
     Rule::kUnlink,
     q_table({{Field(1), Field(2)}}, {Block{{2, 1, 1}}, Ref(4, 3)}),
     kNone,
     4,
     true,
     {{.kind = kEntryDeleted, .table = 4, .block = 2, .file = 3}}},
};

class RuleEvents : public testing::TestWithParam<EventCase> {};

// Both tables are built anew for each case, so a change that linking or unlinking makes to them
// cannot reach the next case.
TEST_P(RuleEvents, AreToldWithTheirNumbers) {
  const EventCase& c = GetParam();
  table_file p = indexed(c.p);
  table_file q = indexed(c.q);
  rule_event_keeper told;
  // Stays true for unlink_application, whose case below assigns nothing.
  bool result = true;
  switch (c.rule) {
    case Rule::kValidate:
      result = validate_table(p, 0, &told);
      break;
    case Rule::kMayLink:
      result = may_link(p, q, &told);
      break;
    case Rule::kLink:
      result = link_tables(p, q, &told);
      break;
    case Rule::kUnlink:
      unlink_application(p, c.number, &told);
      break;
  }
  EXPECT_EQ(result, c.result);
  std::vector<std::string> got, expected;
  for (const rule_event& e : told.events) got.push_back(shown_event(e));
  for (const rule_event& e : c.events) expected.push_back(shown_event(e));
  // Comparing whole lists of texts checks the number of events and their order too, and a failure
  // prints them readably. It also catches a failing rule that told nothing, for which the loop
  // below would check nothing.
  EXPECT_EQ(got, expected);
  // A rule that fails ends with its error; one that goes through tells none.
  for (std::size_t k = 0; k < told.events.size(); ++k) {
    // Adding 1 to k avoids size() - 1, which would wrap around on an empty list. In a failing case
    // with three events only the third may be an error; in a passing case none may.
    bool last = k + 1 == told.events.size();
    EXPECT_EQ(is_rule_error(told.events[k].kind), !c.result && last) << got[k];
  }
}

// The case's name becomes part of the test's name, so it must be unique in the list and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RuleEvents, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           return info.param.name;
                         });

// A failed validation says where its fault lies: the field's descriptor, or the entry
// of the block that lists a field that does not exist.
TEST(RuleEvents, AValidationErrorTellsWhereItLies) {
  // Fields 1 and 2 both name block 1, but the block lists only field 1, so the fault lies with
  // field 2.
  table_file field = indexed(p_table({{Field(1), Field(1)}}, {Block{{1, 1, 1}}}));
  rule_event_keeper told;
  // ASSERT rather than EXPECT: the last event is the error only if validation failed, so the test
  // must stop here when it passes.
  ASSERT_FALSE(validate_table(field, 0, &told));
  EXPECT_EQ(told.events.back().at, find_field(field.image, 1, 2));

  table_file entry = indexed(p_table({{Field(1)}}, {Block{{1, 1, 1}, {1, 3, 4}}}));
  rule_event_keeper told_entry;
  ASSERT_FALSE(validate_table(entry, 0, &told_entry));
  // The first entry of block 1 lies at first_block and is right; the one for file 3, field 4 is
  // the second, one entry size further on.
  EXPECT_EQ(told_entry.events.back().at, entry.first_block + static_cast<position>(kEntrySize));
}

// ---- The slot rules, over a table of tables whose slots are all free but those held.

using held_slots = std::vector<std::pair<unsigned, const char*>>;  // slot, two characters

// All slots are freed first and the held ones set afterwards; the other order would wipe out the
// held ones. Slots count from 1 to kSlotCount inclusive.
table_image table_of_tables(const held_slots& held) {
  table_image image{};
  for (unsigned k = 1; k <= kSlotCount; ++k) free_slot(image.data(), k);
  for (const auto& [k, two] : held) set_slot(image.data(), k, two);
  return image;
}

// A null holder leaves that text empty, so shown_event leaves it out; the prefix must not be null.
// For table 0 the number is left out as well, and only the kind and the prefix are compared.
rule_event slot_event(RuleEvent kind, unsigned table, const char* holder, const char* prefix) {
  rule_event e{.kind = kind, .table = table};
  if (holder != nullptr) std::strcpy(e.holder.text, holder);
  std::strcpy(e.prefix.text, prefix);
  return e;
}

std::vector<std::string> shown_events(const std::vector<rule_event>& events) {
  std::vector<std::string> out;
  for (const rule_event& e : events) out.push_back(shown_event(e));
  return out;
}

// The prefix is not a field because the test claims for "AB" throughout; the expected events must
// carry that same prefix.
struct ClaimCase {
  std::string name;
  held_slots held;
  unsigned number;
  ClaimResult result;
  std::vector<rule_event> events;  // of a claim for "AB"
};

std::ostream& operator<<(std::ostream& os, const ClaimCase& c) { return os << c.name; }

// The cases also fix which refusal wins: with "CD" in slot 3 and "AB" in slot 7, a claim of slot 3
// tells of slot 7, not of the holder of slot 3.
const std::vector<ClaimCase> kClaims = {
    {"free_slot", {{2, "CD"}}, 3, ClaimResult::kClaimed, {}},
    {"held_in_other_letter_case", {{3, "ab"}}, 3, ClaimResult::kAlreadyHeld, {}},
    // Only the prefix as it is given counts as the same application in another slot.
    {"other_slot_in_other_letter_case", {{5, "ab"}}, 3, ClaimResult::kClaimed, {}},
    {"number_zero",
     {},
     0,
     ClaimResult::kRefused,
     {slot_event(kClaimNumberOutOfRange, 0, nullptr, "AB")}},
    {"number_beyond_the_slots",
     {},
     32,
     ClaimResult::kRefused,
     {slot_event(kClaimNumberOutOfRange, 32, nullptr, "AB")}},
    {"prefix_in_other_slot",
     {{3, "CD"}, {7, "AB"}},
     3,
     ClaimResult::kRefused,
     {slot_event(kPrefixInOtherSlot, 7, "AB", "AB")}},
    {"slot_held_by_other",
     {{3, "CD"}},
     3,
     ClaimResult::kRefused,
     {slot_event(kSlotHeldByOther, 3, "CD", "AB")}},
};

class SlotClaims : public testing::TestWithParam<ClaimCase> {};

TEST_P(SlotClaims, DecideAndTellTheirRefusal) {
  const ClaimCase& c = GetParam();
  table_image image = table_of_tables(c.held);
  const table_image before = image;
  rule_event_keeper told;
  // A slot that already holds "ab" counts as held by "AB", and the comparison of images below then
  // requires its letters to stay in lower case.
  EXPECT_EQ(claim_slot(image.data(), c.number, "AB", &told), c.result);
  EXPECT_EQ(shown_events(told.events), shown_events(c.events));
  // A claim has no warnings or notices to tell: whatever it tells must be an error.
  for (const rule_event& e : told.events) EXPECT_TRUE(is_rule_error(e.kind));
  // Only a claim changes the image, and only the slot claimed.
  table_image expected = before;
  if (c.result == ClaimResult::kClaimed) set_slot(expected.data(), c.number, "AB");
  EXPECT_EQ(image, expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, SlotClaims, testing::ValuesIn(kClaims),
                         [](const testing::TestParamInfo<ClaimCase>& info) {
                           return info.param.name;
                         });

struct FreeCase {
  std::string name;
  held_slots held;
  unsigned number;     // 0: none given
  const char* prefix;  // nullptr: none given
  FreeChoice choice;
  // A refusal still gives the number asked for, and 0 stands for no slot found.
  unsigned slot;
  std::vector<rule_event> events;
};

std::ostream& operator<<(std::ostream& os, const FreeCase& c) { return os << c.name; }

// A number, when given, decides before the prefix: "AB" sits in slot 2, yet asking for free slot 4
// gives 4 as already free. Without a number the prefix is searched for in either letter case, so
// "ab" in slot 6 is chosen ahead of the exact "AB" in slot 9.
const std::vector<FreeCase> kFrees = {
    {"number_of_a_free_slot", {{2, "AB"}}, 4, "AB", FreeChoice::kAlreadyFree, 4, {}},
    {"number_held_by_the_prefix", {{4, "ab"}}, 4, "AB", FreeChoice::kFound, 4, {}},
    {"number_alone", {{4, "CD"}}, 4, nullptr, FreeChoice::kFound, 4, {}},
    {"number_held_by_other",
     {{4, "CD"}},
     4,
     "AB",
     FreeChoice::kRefused,
     4,
     {slot_event(kNumberHeldByOther, 4, "CD", "AB")}},
    {"first_slot_of_the_prefix",
     {{2, "CD"}, {6, "ab"}, {9, "AB"}},
     0,
     "AB",
     FreeChoice::kFound,
     6,
     {}},
    {"prefix_in_no_slot", {{2, "CD"}}, 0, "AB", FreeChoice::kNotRegistered, 0, {}},
};

class SlotFrees : public testing::TestWithParam<FreeCase> {};

TEST_P(SlotFrees, ChooseTheSlotAndTellTheirRefusal) {
  const FreeCase& c = GetParam();
  // The image is const because slot_to_free only chooses; freeing the slot is left to its caller.
  const table_image image = table_of_tables(c.held);
  rule_event_keeper told;
  slot_choice got = slot_to_free(image.data(), c.number, c.prefix, &told);
  EXPECT_EQ(got.choice, c.choice);
  EXPECT_EQ(got.slot, c.slot);
  EXPECT_EQ(shown_events(told.events), shown_events(c.events));
  for (const rule_event& e : told.events) EXPECT_TRUE(is_rule_error(e.kind));
}

INSTANTIATE_TEST_SUITE_P(Rules, SlotFrees, testing::ValuesIn(kFrees),
                         [](const testing::TestParamInfo<FreeCase>& info) {
                           return info.param.name;
                         });

// QZTBLDEL's search: the first slot within the count, the skipped one left out.
TEST(SlotRules, FirstSlotHoldingLooksWithinTheCountOnly) {
  const table_image image = table_of_tables({{3, "AB"}, {9, "AB"}, {12, "ab"}});
  const std::uint8_t* slots = image.data();
  EXPECT_EQ(first_slot_holding(slots, kSlotCount, "AB", LetterCase::kExact), 3u);
  EXPECT_EQ(first_slot_holding(slots, kSlotCount, "AB", LetterCase::kExact, 3), 9u);
  // The count is the last slot looked at: with 8, slot 9 is out of reach and slot 3 is skipped, so
  // nothing is found and the result is 0.
  EXPECT_EQ(first_slot_holding(slots, 8, "AB", LetterCase::kExact, 3), 0u);
  EXPECT_EQ(first_slot_holding(slots, 2, "AB", LetterCase::kExact), 0u);
  // An exact search passes over "AB" in slots 3 and 9 and reaches 12; ignoring letter case, the
  // next search stops at 3.
  EXPECT_EQ(first_slot_holding(slots, kSlotCount, "ab", LetterCase::kExact), 12u);
  EXPECT_EQ(first_slot_holding(slots, kSlotCount, "ab", LetterCase::kIgnored), 3u);
  EXPECT_EQ(first_slot_holding(slots, kSlotCount, "CD", LetterCase::kIgnored), 0u);
}

// Tests both sides of each bound, as the number 0 is also what the slot rules use for no slot.
TEST(SlotRules, ApplicationNumbersAreOneTo31) {
  EXPECT_FALSE(is_application_number(0));
  EXPECT_TRUE(is_application_number(1));
  EXPECT_TRUE(is_application_number(31));
  EXPECT_FALSE(is_application_number(32));
}

}  // namespace
}  // namespace qz::test
