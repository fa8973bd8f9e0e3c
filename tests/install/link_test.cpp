// link_tables and insert_block_entry on small tables: the checks that stop a link,
// entries inserted into q's blocks, reference blocks appended to q, the warning,
// and the bounds of q's image and block numbers.
#include "lib/rules/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// p is table 1 "PTABLE", q table 2 "QTABLE".
TableSpec p_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"PTABLE", 1, std::move(files), std::move(blocks)};
}
TableSpec q_table(std::vector<FileSpec> files, std::vector<BlockSpec> blocks) {
  return {"QTABLE", 2, std::move(files), std::move(blocks)};
}

// The table built and indexed; its name ends with NUL bytes, so that messages show
// it without the builder's trailing blanks.
table_file indexed(const TableSpec& shape) {
  table_file t = build_table(shape);
  std::memset(t.image.data() + shape.name.size(), 0, 20 - shape.name.size());
  index_blocks(t);
  return t;
}

Bytes image_of(const table_file& t) { return Bytes(t.image.begin(), t.image.begin() + t.top); }
Bytes image_of(const TableSpec& shape) { return image_of(indexed(shape)); }

struct LinkCase {
  std::string name;
  TableSpec p;
  TableSpec q;
  int result;
  std::string out;
  TableSpec q_after;
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.name; }

std::string added(unsigned table, unsigned file, unsigned field, unsigned q_block) {
  return "  Added Table: " + std::to_string(table) + " File: " + std::to_string(file) + " Field " +
         std::to_string(field) + " to Table: 2 Block: " + std::to_string(q_block) + ".\n";
}
std::string added_reference(unsigned block, unsigned p_block) {
  return "  Added block reference " + std::to_string(block) + " to QTABLE. Table: 1 Block " +
         std::to_string(p_block) + ".\n";
}

// q: block 1 regular, block 2 regular, block 3 a reference into table 3, block 4
// regular; its fields 1 and 2 of file 1 belong to blocks 1 and 4.
const std::vector<BlockSpec> kQBlocks = {Block{{2, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}}, Ref(3, 5),
                                         Block{{2, 1, 2}}};
const std::vector<FileSpec> kQFiles = {{Field(1), Field(4)}};

const std::vector<LinkCase> kCases = {
    {"p_says_nothing_about_q", p_table({{Field(1), Field(2)}}, {Block{{1, 1, 1}}, Ref(3, 1)}),
     q_table(kQFiles, kQBlocks), 1, "", q_table(kQFiles, kQBlocks)},
    {"reference_to_block_zero", p_table({{Field(0), Field(2)}}, {Block{{3, 1, 1}}, Ref(2, 0)}),
     q_table(kQFiles, kQBlocks), 0, "Table: PTABLE Block: 2. Reference to other block is 0.\n",
     q_table(kQFiles, kQBlocks)},
    {"reference_beyond_q_blocks", p_table({{Field(1)}}, {Ref(2, 5)}), q_table(kQFiles, kQBlocks), 0,
     "Table: PTABLE Block: 1. Reference to other block: 5 greater than 4.\n",
     q_table(kQFiles, kQBlocks)},
    {"reference_to_a_reference_block", p_table({{Field(1)}}, {Ref(2, 3)}),
     q_table(kQFiles, kQBlocks), 0, "Table: PTABLE Block: 1. Reference to reference block: 3.\n",
     q_table(kQFiles, kQBlocks)},
    {"no_add_field_listed_in_q", p_table({{Field(0), Field(1, kNoAdd)}}, {Ref(2, 2)}),
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{2, 1, 2}, {1, 1, 2}}, Ref(3, 5), Block{{2, 1, 2}}}),
     0, "Table: PTABLE Field: 2 File: 1. No Add bit specified but field is in table 2 block 2.\n",
     q_table(kQFiles,
             {Block{{2, 1, 1}}, Block{{2, 1, 2}, {1, 1, 2}}, Ref(3, 5), Block{{2, 1, 2}}})},
    {"no_add_field_not_listed_adds_nothing", p_table({{Field(1, kNoAdd)}}, {Ref(2, 2)}),
     q_table(kQFiles, kQBlocks), 1, "", q_table(kQFiles, kQBlocks)},
    {"listed_field_adds_nothing", p_table({{Field(1)}}, {Ref(2, 2)}),
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{1, 1, 1}}, Ref(3, 5), Block{{2, 1, 2}}}), 1, "",
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{1, 1, 1}}, Ref(3, 5), Block{{2, 1, 2}}})},
    // Blocks 3 and 4 move 3 bytes on; q's fields keep their block bytes.
    {"insertion_into_a_middle_block", p_table({{Field(0), Field(1)}, {Field(1)}}, {Ref(2, 2)}),
     q_table(kQFiles, kQBlocks), 1, added(1, 1, 2, 2) + added(1, 2, 1, 2),
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}, {1, 1, 2}, {1, 2, 1}},
                       Ref(3, 5), Block{{2, 1, 2}}})},
    // Block 4 is found where the insertion into block 1 moved it, not at the
    // reference block that now lies at its old place.
    {"insertions_into_two_blocks", p_table({{Field(1), Field(2)}}, {Ref(2, 1), Ref(2, 4)}),
     q_table(kQFiles, kQBlocks), 1, added(1, 1, 1, 1) + added(1, 1, 2, 4),
     q_table(kQFiles, {Block{{2, 1, 1}, {1, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}}, Ref(3, 5),
                       Block{{2, 1, 2}, {1, 1, 2}}})},
    {"insertion_into_the_last_block", p_table({{Field(1)}}, {Ref(2, 4)}),
     q_table(kQFiles, kQBlocks), 1, added(1, 1, 1, 4),
     q_table(kQFiles, {Block{{2, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}}, Ref(3, 5),
                       Block{{2, 1, 2}, {1, 1, 1}}})},
    {"listed_field_missing_in_q", p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 3}}}),
     q_table(kQFiles, kQBlocks), 0, "Table: 1 Block: 1. Table: 2 File: 1 Field: 3 nonexistent\n",
     q_table(kQFiles, kQBlocks)},
    // Numbered in the order of p's blocks and entries.
    {"several_new_reference_blocks",
     p_table({{Field(1), Field(2)}},
             {Block{{1, 1, 1}, {2, 2, 2}, {2, 2, 1}}, Block{{1, 1, 2}, {2, 1, 3}}}),
     q_table({{Field(1), Field(0), Field(0)}, {Field(0), Field(0)}}, {Block{{2, 1, 1}}}), 1,
     added_reference(2, 1) + added_reference(3, 1) + added_reference(4, 2),
     q_table({{Field(1), Field(0), Field(4)}, {Field(3), Field(2)}},
             {Block{{2, 1, 1}}, Ref(1, 1), Ref(1, 1), Ref(1, 2)})},
    {"no_add_field_in_no_block_gets_a_reference_block",
     p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 1}}}), q_table({{Field(0, kNoAdd)}}, {}), 1,
     added_reference(1, 1), q_table({{Field(1)}}, {Ref(1, 1)})},
    {"right_back_reference", p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 1}}}),
     q_table({{Field(1)}}, {Ref(1, 1)}), 1, "", q_table({{Field(1)}}, {Ref(1, 1)})},
    // The second block of p finds the field in the reference block made for the first.
    {"two_blocks_list_one_field",
     p_table({{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 1}}, Block{{1, 1, 2}, {2, 1, 1}}}),
     q_table({{Field(0)}}, {}), 1,
     added_reference(1, 1) +
         "  Table: QTABLE Block: 1. Block reference incorrect. Table: 1 Block: 1\n",
     q_table({{Field(1)}}, {Ref(1, 1)})},
    {"field_of_a_regular_q_block_warns", p_table({{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 2}}}),
     q_table(kQFiles, kQBlocks), 1,
     "  Table: QTABLE Block: 4. Block reference incorrect. Table: 2 Block: 1\n",
     q_table(kQFiles, kQBlocks)},
    // The reference block of pass 2 lies behind every block that pass 1 moved.
    {"insertion_then_new_reference_block",
     p_table({{Field(1)}, {Field(2)}}, {Ref(2, 1), Block{{1, 2, 1}, {2, 2, 1}}}),
     q_table({{Field(1), Field(2)}, {Field(0)}}, {Block{{2, 1, 1}}, Block{{2, 1, 2}}}), 1,
     added(1, 1, 1, 1) + added_reference(3, 2),
     q_table({{Field(1), Field(2)}, {Field(3)}},
             {Block{{2, 1, 1}, {1, 1, 1}}, Block{{2, 1, 2}}, Ref(1, 2)})},
    // What was added before the error stays in q.
    {"error_after_an_addition", p_table({{Field(1), Field(2)}}, {Ref(2, 1), Ref(2, 9)}),
     q_table(kQFiles, kQBlocks), 0,
     added(1, 1, 1, 1) + "Table: PTABLE Block: 2. Reference to other block: 9 greater than 4.\n",
     q_table(kQFiles, {Block{{2, 1, 1}, {1, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}}, Ref(3, 5),
                       Block{{2, 1, 2}}})},
};

class LinkTables : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTables, ResultMessagesAndQ) {
  const LinkCase& c = GetParam();
  table_file p = indexed(c.p);
  table_file q = indexed(c.q);
  int result = -1;
  std::string out = worded_by([&](rule_observer* f) { result = link_tables(p, q, f); });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(image_of(q), image_of(c.q_after));
  EXPECT_EQ(blocks_of(q).size(), static_cast<std::size_t>(q.block_count));
  EXPECT_EQ(q.modified, image_of(q) == image_of(c.q) ? 0 : 1);
  EXPECT_EQ(image_of(p), image_of(c.p));
}

INSTANTIATE_TEST_SUITE_P(Tables, LinkTables, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return info.param.name;
                         });

std::vector<LinkCase> successful_cases() {
  std::vector<LinkCase> cases;
  for (const LinkCase& c : kCases) {
    if (c.result == 1) cases.push_back(c);
  }
  return cases;
}

class SecondLink : public testing::TestWithParam<LinkCase> {};

TEST_P(SecondLink, AddsNothing) {
  const LinkCase& c = GetParam();
  table_file p = indexed(c.p);
  table_file q = indexed(c.q);
  worded_by([&](rule_observer* f) { static_cast<void>(link_tables(p, q, f)); });
  Bytes linked = image_of(q);
  q.modified = 0;
  int result = -1;
  std::string out = worded_by([&](rule_observer* f) { result = link_tables(p, q, f); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(out.find("Added"), std::string::npos) << out;
  EXPECT_EQ(image_of(q), linked);
  EXPECT_EQ(q.modified, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, SecondLink, testing::ValuesIn(successful_cases()),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return info.param.name;
                         });

TEST(InsertBlockEntry, EndsTheBlockWithTheNewEntryAndKeepsTheOldFlags) {
  table_file q =
      indexed(q_table({{Field(1)}}, {Block{{2, 1, 1, true}, {4, 2, 2, true}}, Ref(3, 1)}));
  insert_block_entry(5, 6, 7, q.first_block, q);
  EXPECT_EQ(blocks_of(q), (std::vector<BlockSpec>{
                              Block{{2, 1, 1, true}, {4, 2, 2, true}, {5, 6, 7}}, Ref(3, 1)}));
  EXPECT_EQ(q.top, build_table(q_table({{Field(1)}}, {})).top + 12);
  EXPECT_EQ(q.block_count, 2);  // not the insertion's business
  EXPECT_EQ(q.modified, 1);
}

// ---- The bounds of q.

// q with one file of one field in block `field_block`, and a first block of filler
// entries that brings top to `top` (its header and field take 124 bytes, so the
// image's end and 3 bytes below it are reached with whole entries).
TableSpec q_of_size(std::size_t top, std::uint8_t field_block) {
  TableSpec shape = q_table({{Field(field_block)}}, {});
  std::size_t start = build_table(shape).top;
  shape.blocks.push_back(BlockSpec((top - start) / kEntrySize, EntrySpec{7, 1, 1}));
  return shape;
}

// q whose file 1 field 1 is in no block, with `count` reference blocks.
TableSpec q_with_blocks(unsigned count) {
  TableSpec shape = q_table({{Field(0)}}, {});
  for (unsigned k = 0; k < count; ++k) shape.blocks.push_back(Ref(9, 1));
  return shape;
}

struct BoundCase {
  std::string name;
  TableSpec p;
  TableSpec q;
  std::string out;  // empty: the addition fits
};

std::ostream& operator<<(std::ostream& os, const BoundCase& c) { return os << c.name; }

const TableSpec kPInserting = p_table({{Field(1)}}, {Ref(2, 1)});
const TableSpec kPListing = p_table({{Field(0)}}, {Block{{2, 1, 1}}});

const std::vector<BoundCase> kBoundCases = {
    {"insertion_into_a_full_image", kPInserting, q_of_size(kImageSize, 1),
     "Table: QTABLE Block: 1. Table full.\n"},
    {"insertion_filling_the_image", kPInserting, q_of_size(kImageSize - 3, 1), ""},
    {"reference_block_in_a_full_image", kPListing, q_of_size(kImageSize, 0),
     "Table: QTABLE Block: 2. Table full.\n"},
    {"reference_block_filling_the_image", kPListing, q_of_size(kImageSize - 3, 0), ""},
    {"reference_block_128", kPListing, q_with_blocks(127),
     "Table: QTABLE Block: 128. Too many blocks.\n"},
    {"reference_block_127", kPListing, q_with_blocks(126), ""},
};

class LinkBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(LinkBounds, AnAdditionThatDoesNotFitLeavesQAsItWas) {
  const BoundCase& c = GetParam();
  table_file p = indexed(c.p);
  table_file q = indexed(c.q);
  int result = -1;
  std::string out = worded_by([&](rule_observer* f) { result = link_tables(p, q, f); });
  if (!c.out.empty()) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(image_of(q), image_of(c.q));
    EXPECT_EQ(q.block_count, static_cast<std::int16_t>(c.q.blocks.size()));
    EXPECT_EQ(q.modified, 0);
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.rfind("  Added", 0), 0u) << out;
    EXPECT_LE(q.top, kImageSize);
    EXPECT_EQ(blocks_of(q).size(), static_cast<std::size_t>(q.block_count));
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, LinkBounds, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           return info.param.name;
                         });

// A reference block stores p's block number in one byte.
TEST(LinkTables, BlockBeyond255CannotBeReferenced) {
  TableSpec p = p_table({}, {});
  for (int k = 0; k < 255; ++k) p.blocks.push_back(Ref(9, 1));
  p.blocks.push_back(Block{{2, 1, 1}});
  table_file pt = indexed(p);
  TableSpec q = q_table({{Field(0)}}, {});
  table_file qt = indexed(q);
  int result = -1;
  std::string out = worded_by([&](rule_observer* f) { result = link_tables(pt, qt, f); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "Table: 1 Block: 256. Block number too large for a reference.\n");
  EXPECT_EQ(image_of(qt), image_of(q));
}

}  // namespace
}  // namespace qz::test
