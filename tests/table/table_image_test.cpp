// Navigation over application tables built in memory.
#include "lib/table/table_image.h"

#include <gtest/gtest.h>

#include "lib/format/bytes.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// File 1 has three fields, file 2 none, file 3 one. Blocks: a regular block of two
// entries, a reference block, a regular block of three (one with the aux flag).
const TableSpec kTable{"NAVIGATION", 4, {{Field(1), Field(2, kNoAdd), Field(0)}, {}, {Field(3)}},
                       {Block{{4, 1, 1}, {2, 3, 4}}, Ref(2, 4),
                        Block{{4, 3, 1}, {3, 1, 2, true}, {5, 5, 5}}}};

// Building and indexing are separate steps; tests that must change the image before indexing, or
// need no block index, call build_table themselves.
table_file indexed(const TableSpec& layout) {
  table_file t = build_table(layout);
  index_blocks(t);
  return t;
}

TEST(IndexBlocks, EmptyBlockAreaHasNoBlocks) {
  for (const TableSpec& layout :
       {TableSpec{"NO FILES", 1, {}, {}}, TableSpec{"FIELDS", 1, {{Field(0)}}, {}}}) {
    SCOPED_TRACE(layout.name);
    table_file t = indexed(layout);
    EXPECT_EQ(t.block_count, 0);
    // With no entries, the start of the block area and top coincide, whether or not field
    // descriptors come before them.
    EXPECT_EQ(t.first_block, t.top);
    EXPECT_EQ(find_block(t, 1), kNone);
  }
}

TEST(IndexBlocks, CountsBlocksFromTheBlockAreaAndClearsModified) {
  table_file t = build_table(kTable);
  t.modified = 1;
  // The byte is the field number of the last entry, which goes from 5 to 4. No flag changes, so
  // the count below is still three.
  t.image[t.top - 1] ^= 0x01;  // an edit before indexing
  index_blocks(t);
  EXPECT_EQ(t.first_block, block_area(t.image));
  EXPECT_EQ(t.block_count, 3);
  EXPECT_EQ(t.modified, 0);
}

TEST(FindBlock, NumbersBlocksFromOneToBlockCount) {
  table_file t = indexed(kTable);
  position area = block_area(t.image);
  EXPECT_EQ(find_block(t, 1), area);
  // An entry takes 3 bytes: block 1 has two entries and block 2 has one, which puts block 2 at 6
  // and block 3 at 9.
  EXPECT_EQ(find_block(t, 2), area + 6);
  EXPECT_EQ(find_block(t, 3), area + 9);
  EXPECT_EQ(find_block(t, 4), kNone);  // block_count + 1
  EXPECT_EQ(find_block(t, 0), kNone);
  EXPECT_EQ(find_block(t, -1), kNone);
}

TEST(FindBlock, FollowsBlockCount) {
  table_file t = indexed(kTable);
  // The third block's bytes are still in the image, so the lookup must go by the count and not by
  // what it finds there.
  t.block_count = 2;  // as an edit that removed the last block leaves it
  EXPECT_EQ(find_block(t, 2), block_area(t.image) + 6);
  EXPECT_EQ(find_block(t, 3), kNone);
}

TEST(NextBlock, StepsOverWholeBlocksAndEndsAtTop) {
  table_file t = indexed(kTable);
  position regular = find_block(t, 1);
  position reference = find_block(t, 2);
  position last = find_block(t, 3);
  EXPECT_EQ(next_block(t, regular), regular + 6);
  EXPECT_EQ(next_block(t, reference), reference + 3);
  EXPECT_EQ(next_block(t, last), last + 9);
  // The last block ends where the area ends, so stepping over it gives top rather than kNone. A
  // loop over the blocks can stop on that.
  EXPECT_EQ(next_block(t, last), t.top);
}

TEST(NextBlock, OnlyTheLastFlagEndsABlock) {
  table_file t = indexed(kTable);
  position p = find_block(t, 1);
  // The first byte goes from 0x04 to 0x64. Bit 7 is still clear, so the block must run on to its
  // second entry.
  t.image[p] |= 0x60;  // bits 5 and 6 of the first entry
  EXPECT_EQ(next_block(t, p), p + 6);
}

TEST(ReferenceBlock, ToldByTheFirstEntrysField) {
  table_file t = indexed(kTable);
  // Blocks 1 and 3 start with field 1, while block 2 holds the single entry 2, 4, 0.
  EXPECT_FALSE(is_reference_block(t, find_block(t, 1)));
  EXPECT_TRUE(is_reference_block(t, find_block(t, 2)));
  EXPECT_FALSE(is_reference_block(t, find_block(t, 3)));
}

// A block that starts with field 0 but runs on is marked as a reference, yet it is no
// lone reference entry.
TEST(ReferenceBlock, LoneReferenceIsOneClosedEntry) {
  table_file t = indexed(
      TableSpec{"MARKS", 4, {}, {Ref(2, 4), Block{{2, 4, 0}, {3, 1, 1}}, Block{{4, 1, 1}}}});
  // The second block separates the two questions: its first entry has field 0 but is not the
  // closing one.
  const bool marked[] = {true, true, false};
  const bool lone[] = {true, false, false};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(is_reference_block(t, find_block(t, n)), marked[n - 1]);
    EXPECT_EQ(is_lone_reference(t, find_block(t, n)), lone[n - 1]);
  }
}

struct EntryCase {
  std::uint8_t byte0;
  std::uint8_t table;
  // Both flags are expected as their bit values, 128 and 64, not as 1. Encoding can then put them
  // back without a shift.
  std::uint16_t last;
  std::uint16_t aux;
  std::uint8_t encoded;  // byte 0 after decoding and encoding again
};

TEST(EntryCoding, FlagBitsThroughDecodeAndEncode) {
  // In 0xA7 the low five bits give table 7 and bit 7 gives last = 128. Bit 5 belongs to no decoded
  // value, so encoding returns 0x87.
  const EntryCase cases[] = {
      {0xFF, 31, 128, 64, 0xDF},  // bit 5 is dropped, the flags stay
      {0x20, 0, 0, 0, 0x00},      {0x3F, 31, 0, 0, 0x1F}, {0x80, 0, 128, 0, 0x80},
      {0x41, 1, 0, 64, 0x41},     {0xA7, 7, 128, 0, 0x87}, {0x00, 0, 0, 0, 0x00},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0 = " << int{c.byte0});
    table_file t = indexed(kTable);
    // A middle entry has neighbours on both sides, so a write outside its three bytes would show
    // in the comparison of the whole image.
    position p = find_block(t, 3) + 3;  // the middle entry of the last block
    t.image[p] = c.byte0;
    t.image[p + 1] = 0xE1;
    t.image[p + 2] = 0x7E;
    const table_image before = t.image;

    block_entry e;
    decode_entry(t, p, e);
    EXPECT_EQ(e.table, c.table);
    EXPECT_EQ(e.file, 0xE1);
    EXPECT_EQ(e.field, 0x7E);
    EXPECT_EQ(e.last, c.last);
    EXPECT_EQ(e.aux, c.aux);

    encode_entry(t, p, e);
    table_image expected = before;
    // Byte 0 is the one place where the image may differ, and only by the dropped bit.
    expected[p] = c.encoded;
    EXPECT_EQ(t.image, expected);
  }
}

TEST(EntryCoding, EncodeStoresTheGivenNumbersAndFlags) {
  table_file t = indexed(kTable);
  position p = find_block(t, 2);
  // 9 with 128 and 64 added is 201, which is 0xC9.
  encode_entry(t, p, block_entry{.table = 9, .file = 200, .field = 17, .last = kLast, .aux = kAux});
  EXPECT_EQ(t.image[p], 0xC9);
  EXPECT_EQ(t.image[p + 1], 200);
  EXPECT_EQ(t.image[p + 2], 17);
  // The same entry is written again without flags, which shows that encoding replaces the byte
  // rather than adding bits to what was there.
  encode_entry(t, p, block_entry{.table = 9, .file = 200, .field = 17, .last = 0, .aux = 0});
  EXPECT_EQ(t.image[p], 0x09);
}

struct HasEntryCase {
  const char* name;
  int block;
  // Wider than the stored bytes on purpose, so that numbers such as 257 reach the function
  // unchanged.
  unsigned table, file, field;
  int expected;
};

TEST(BlockHasEntry, MatchesExactNumbersWithinOneBlock) {
  // The cases with 32 or 256 added would match if the argument were cut to its stored width: 36
  // keeps 4 in its low five bits, and 257 keeps 1 in its low eight. The cases from later blocks
  // check that the search stops at the last flag.
  const HasEntryCase cases[] = {
      {"first entry", 1, 4, 1, 1, 1},
      {"last entry", 1, 2, 3, 4, 1},
      {"entry of a later block", 1, 4, 3, 1, 0},
      {"entry two blocks on", 1, 5, 5, 5, 0},
      {"partial match", 1, 4, 1, 2, 0},
      {"reference block's entry", 2, 2, 4, 0, 1},
      {"reference block, next block's entry", 2, 4, 3, 1, 0},
      {"entry with the aux flag", 3, 3, 1, 2, 1},
      {"last entry before top", 3, 5, 5, 5, 1},
      {"nothing before top", 3, 6, 6, 6, 0},
      {"table 32 + 4", 1, 36, 1, 1, 0},
      {"table 32 + 5 at top", 3, 37, 5, 5, 0},
      {"file 256 + 1", 1, 4, 257, 1, 0},
      {"field 256 + 1", 1, 4, 1, 257, 0},
  };
  table_file t = indexed(kTable);
  for (const HasEntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block_has_entry(t, c.table, c.file, c.field, find_block(t, c.block)), c.expected);
  }
}

TEST(BlockHasEntry, TableArgumentsOf32AndAboveNeverMatch) {
  table_file t = indexed(TableSpec{"WIDE", 31, {}, {Block{{31, 1, 1}}}});
  position p = find_block(t, 1);
  t.image[p] = 0xFF;  // table bits all set, with bits 5 to 7
  // The stored bits 5 to 7 are ignored, so 0xFF still counts as table 31.
  EXPECT_EQ(block_has_entry(t, 31, 1, 1, p), 1);
  // Apart from 32, these have 31 in their low five bits, so masking the argument would wrongly
  // match them. 255 also equals the whole stored byte, which rules out a comparison without a
  // mask.
  for (unsigned table : {32u, 63u, 127u, 255u, 256u + 31u}) {
    EXPECT_EQ(block_has_entry(t, table, 1, 1, p), 0) << table;
  }
}

struct FieldCase {
  int file, field;
  bool found;
  std::uint8_t block_byte;  // of the descriptor found
};

TEST(FindField, NumbersWithinTheCounts) {
  // The expected 0x82 is block 2 with the no-add bit, so the block byte is compared with its flag
  // included. Zero and negative numbers must find nothing, just like numbers beyond the counts.
  const FieldCase cases[] = {
      {1, 1, true, 0x01}, {1, 2, true, 0x82}, {1, 3, true, 0x00},  // field_count itself: the last
      {3, 1, true, 0x03}, {0, 1, false, 0},   {1, 0, false, 0},     {-1, 1, false, 0},
      {1, -1, false, 0},  {4, 1, false, 0},  // file_count + 1
      {1, 4, false, 0},   // field_count + 1
      {2, 1, false, 0},   // a file without fields
      {3, 2, false, 0},
  };
  // No indexing is needed, as the field lookup works on the image alone.
  table_file t = build_table(kTable);
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << c.file << " field " << c.field);
    position p = find_field(t.image, c.file, c.field);
    if (!c.found) {
      EXPECT_EQ(p, kNone);
      continue;
    }
    // Stops the test here, since p is used as an index into the image next.
    ASSERT_NE(p, kNone);
    // The builder gives each descriptor's first bytes its own filler: 0x10 x file + field - 1.
    EXPECT_EQ(t.image[p], 0x10 * c.file + c.field - 1);
    EXPECT_EQ(block_byte(t.image, p), c.block_byte);
  }
}

TEST(FindField, NegativeCountsHoldNothing) {
  table_file t = build_table(kTable);
  // The count is a signed word, so 0xFFFF means -1. Read as 65535 it would let field 1 be found.
  put16(&t.image[kHeaderSize + 10], 0xFFFF);  // file 1: field_count -1
  EXPECT_EQ(find_field(t.image, 1, 1), kNone);
  // Damage to the count of file 1 leaves the other files within reach.
  EXPECT_NE(find_field(t.image, 3, 1), kNone);
  // Now the count of files is negative as well, so file 3, found just before, must be out of reach
  // too.
  put16(&t.image[20], 0xFFFF);  // file_count -1
  EXPECT_EQ(find_field(t.image, 1, 1), kNone);
  EXPECT_EQ(find_field(t.image, 3, 1), kNone);
}

}  // namespace
}  // namespace qz::test
