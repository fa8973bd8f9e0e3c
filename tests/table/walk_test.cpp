// The shared walks: blocks as spans of entries, their ends in malformed areas, the
// limits of block_count and top, early stops, members and field descriptors.
#include "lib/table/walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// Blocks: regular (2 entries), lone reference, marked as a reference but running on
// (2 entries), regular (1 entry).
const TableSpec kTable{
    "WALK",
    4,
    {{Field(1), Field(0)}, {Field(4)}},
    {Block{{4, 1, 1}, {2, 3, 4}}, Ref(2, 4), Block{{3, 2, 0}, {4, 2, 1}}, Block{{5, 5, 5}}}};

table_file indexed(const TableSpec& layout) {
  table_file t = build_table(layout);
  index_blocks(t);
  return t;
}

struct Span {
  unsigned number;
  int begin;  // from the block area
  int end;
  bool closed;
};
bool operator==(const Span& a, const Span& b) {
  return a.number == b.number && a.begin == b.begin && a.end == b.end && a.closed == b.closed;
}
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "block " << s.number << " [" << s.begin << ", " << s.end << ")"
            << (s.closed ? "" : " unclosed");
}

std::vector<Span> spans(const table_file& t, position limit, unsigned most = kEveryBlock) {
  std::vector<Span> out;
  const position area = t.first_block;
  walk_blocks(t, area, limit, most, [&](const BlockSpan& b) {
    out.push_back({b.number, b.begin - area, b.end - area, b.closed});
    return true;
  });
  return out;
}

TEST(WalkBlocks, SpansEachBlockToItsClosingEntry) {
  table_file t = indexed(kTable);
  EXPECT_EQ(
      spans(t, t.top),
      (std::vector<Span>{{1, 0, 6, true}, {2, 6, 9, true}, {3, 9, 15, true}, {4, 15, 18, true}}));
  EXPECT_EQ(spans(t, t.top, 2), (std::vector<Span>{{1, 0, 6, true}, {2, 6, 9, true}}));
}

TEST(WalkBlocks, AnAreaCutShortEndsWithAnUnclosedBlock) {
  table_file t = indexed(kTable);
  const position area = t.first_block;
  // The limit falls inside block 3: its first entry is whole, its second is not.
  EXPECT_EQ(spans(t, area + 13),
            (std::vector<Span>{{1, 0, 6, true}, {2, 6, 9, true}, {3, 9, 12, false}}));
  // Blocks 3 and 4 without their closing flags: block 3 runs to top.
  t.image[area + 12] &= static_cast<std::uint8_t>(~kLast);
  t.image[area + 15] &= static_cast<std::uint8_t>(~kLast);
  EXPECT_EQ(spans(t, t.top).back(), (Span{3, 9, 18, false}));
  // Bytes of less than an entry are not a block.
  EXPECT_TRUE(spans(t, area + 2).empty());
  EXPECT_EQ(next_block(t, find_block(t, 3)), t.top);
}

TEST(WalkBlocks, StopsWhenTheVisitorSaysSo) {
  table_file t = indexed(kTable);
  std::vector<unsigned> seen;
  EXPECT_FALSE(walk_blocks(t, t.first_block, t.top, kEveryBlock, [&](const BlockSpan& b) {
    seen.push_back(b.number);
    return b.number < 2;
  }));
  EXPECT_EQ(seen, (std::vector<unsigned>{1, 2}));
}

TEST(ForEachBlock, CoversBlocksOneToBlockCount) {
  table_file t = indexed(kTable);
  for (int count : {0, 1, 3, 4}) {
    SCOPED_TRACE(count);
    t.block_count = static_cast<std::int16_t>(count);  // as an edit in progress leaves it
    unsigned last = 0;
    EXPECT_TRUE(for_each_block(t, [&](const BlockSpan& b) {
      last = b.number;
      return true;
    }));
    EXPECT_EQ(last, static_cast<unsigned>(count));
  }
}

struct Member {
  unsigned block;
  unsigned table, file, field;
};
bool operator==(const Member& a, const Member& b) {
  return a.block == b.block && a.table == b.table && a.file == b.file && a.field == b.field;
}
std::ostream& operator<<(std::ostream& os, const Member& m) {
  return os << "block " << m.block << ": " << m.table << "," << m.file << "," << m.field;
}

// Validation and linking read every block whose first entry has field 0 as a
// reference block, so its entries are no members, even when the block runs on.
TEST(ForEachMember, VisitsTheEntriesOfRegularBlocksOnly) {
  table_file t = indexed(kTable);
  std::vector<Member> seen;
  EXPECT_TRUE(for_each_member(t, [&](unsigned block, position p, const block_entry& e) {
    EXPECT_EQ(t.image[p] & kTableBits, e.table);
    seen.push_back({block, e.table, e.file, e.field});
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<Member>{{1, 4, 1, 1}, {1, 2, 3, 4}, {4, 5, 5, 5}}));
}

TEST(BlockStarts, NameTheFirst255BlocksAtMost) {
  TableSpec many{"MANY", 1, {}, {}};
  for (int k = 0; k < 300; ++k) many.blocks.push_back(Ref(2, 1));
  table_file t = indexed(many);
  ASSERT_EQ(t.block_count, 300);
  block_starts s = find_block_starts(t);
  EXPECT_EQ(s.count, 255);
  EXPECT_EQ(block_at(s, 1), t.first_block);
  EXPECT_EQ(block_at(s, 255), t.first_block + 254 * kEntryBytes);
  EXPECT_EQ(block_at(s, 256), kNone);
  EXPECT_EQ(block_at(s, 0), kNone);
}

TEST(ForEachField, EveryDescriptorInFileOrderUntilStopped) {
  table_file t = indexed(kTable);
  std::vector<std::pair<int, int>> seen;
  EXPECT_TRUE(for_each_field(t.image, [&](int file, int field, position d) {
    EXPECT_EQ(d, find_field(t.image, file, field));
    seen.emplace_back(file, field);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}}));
  seen.clear();
  EXPECT_FALSE(for_each_field(t.image, [&](int file, int field, position) {
    seen.emplace_back(file, field);
    return false;
  }));
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace qz::test
