// The rules' events, as data: for each rule, the events a small table makes it tell,
// each with its numbers, in order; and where a failed validation says the fault lies.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/rules/link.h"
#include "lib/rules/unlink.h"
#include "lib/rules/validate.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// An event by its kind and numbers: the name, then every number that is not 0.
std::string shown_event(const rule_event& e) {
  std::ostringstream s;
  s << static_cast<int>(e.kind);
  if (e.name.text[0] != '\0') s << " name=" << e.name.text;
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

rule_event named(rule_event e, const char* name) {
  std::strncpy(e.name.text, name, 20);
  return e;
}

enum class Rule { kValidate, kLink, kUnlink };

struct EventCase {
  std::string name;
  Rule rule;
  TableSpec p;           // the table validated or unlinked, or linked from
  TableSpec q;           // the table linked into
  std::uint16_t number;  // unlink: the application taken out
  bool result;
  std::vector<rule_event> events;
};

std::ostream& operator<<(std::ostream& os, const EventCase& c) { return os << c.name; }

table_file indexed(const TableSpec& shape) {
  table_file t = build_table(shape);
  std::memset(t.image.data() + shape.name.size(), 0, 20 - shape.name.size());
  index_blocks(t);
  return t;
}

TableSpec p_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"PT", 1, std::move(files), std::move(blocks)};
}
TableSpec q_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"QT", 2, std::move(files), std::move(blocks)};
}
const TableSpec kNone = q_table({}, {});

// q: block 1 regular, block 2 regular, block 3 a reference into table 3.
const std::vector<BlockSpec> kQBlocks = {Block{{2, 1, 1}}, Block{{3, 1, 1}}, Ref(3, 5)};
const std::vector<FileSpec> kQFiles = {{Field(1)}};

using enum RuleEvent;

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

TEST_P(RuleEvents, AreToldWithTheirNumbers) {
  const EventCase& c = GetParam();
  table_file p = indexed(c.p);
  table_file q = indexed(c.q);
  rule_event_keeper told;
  bool result = true;
  switch (c.rule) {
    case Rule::kValidate:
      result = validate_table(p, 0, &told);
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
  EXPECT_EQ(got, expected);
  // A rule that fails ends with its error; one that goes through tells none.
  for (std::size_t k = 0; k < told.events.size(); ++k) {
    bool last = k + 1 == told.events.size();
    EXPECT_EQ(is_rule_error(told.events[k].kind), !c.result && last) << got[k];
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleEvents, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           return info.param.name;
                         });

// A failed validation says where its fault lies: the field's descriptor, or the entry
// of the block that lists a field that does not exist.
TEST(RuleEvents, AValidationErrorTellsWhereItLies) {
  table_file field = indexed(p_table({{Field(1), Field(1)}}, {Block{{1, 1, 1}}}));
  rule_event_keeper told;
  ASSERT_FALSE(validate_table(field, 0, &told));
  EXPECT_EQ(told.events.back().at, find_field(field.image, 1, 2));

  table_file entry = indexed(p_table({{Field(1)}}, {Block{{1, 1, 1}, {1, 3, 4}}}));
  rule_event_keeper told_entry;
  ASSERT_FALSE(validate_table(entry, 0, &told_entry));
  EXPECT_EQ(told_entry.events.back().at, entry.first_block + static_cast<position>(kEntrySize));
}

}  // namespace
}  // namespace qz::test
