// The load format: the records the writer makes, and what the reader makes of well-
// formed, cut, misplaced and oversized files.
#include "lib/format/load_format.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// A raw record: length word, address word, data, check word, exactly as given.
Bytes rec(std::uint16_t length, std::uint16_t address, const Bytes& data, std::uint16_t check = 0) {
  // Words are stored low byte first, so a length of 0x0100 becomes the bytes 00 01. The length is
  // written as given and is never compared with data.size(), which lets a test make a record that
  // claims more bytes than it holds.
  Bytes b = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(static_cast<std::uint8_t>(check));
  b.push_back(static_cast<std::uint8_t>(check >> 8));
  return b;
}

// A load file is nothing but records laid end to end, so joining several encoded files, or records
// from rec, gives one longer file with those records in order.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The parentheses matter: they ask for n copies of v, where braces would mean a list of two bytes.
Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

struct Record {
  std::uint16_t length;
  std::uint16_t address;
  Bytes data;
  std::uint16_t check;
};

// Splits a well-formed file into its records.
std::vector<Record> records_of(const Bytes& file) {
  std::vector<Record> out;
  std::size_t i = 0;
  // Reads a word low byte first, the reverse of rec. at() throws past the end, so a file cut
  // inside a word ends the test with an exception.
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(file.at(at) | (file.at(at + 1) << 8));
  };
  while (i < file.size()) {
    Record r;
    r.length = word(i);
    r.address = word(i + 2);
    r.data.assign(file.begin() + static_cast<long>(i + 4),
                  file.begin() + static_cast<long>(i + 4 + r.length));
    r.check = word(i + 4 + r.length);
    out.push_back(r);
    // A record has 6 bytes besides its data: length, address and check word. An end record of
    // length 0 therefore still moves the position on, and the loop ends.
    i += 6 + r.length;
  }
  return out;
}

// The sentinels are put in the result words before a reading, so that a test can tell a word the
// reader left alone from one it set.
constexpr std::uint16_t kBaseSentinel = 0x1111;
constexpr std::uint16_t kTopSentinel = 0x2222;
constexpr std::uint16_t kEndSentinel = 0x3333;
// Marks the image bytes that no record reached, such as the gaps between records and the byte
// after the last one.
constexpr std::uint8_t kImageFill = 0xEE;

// Holds what one reading gives back. Each member starts with a value that the reader would not be
// expected to produce; has_end starts at 7, for instance, so a 0 found there after an empty file
// was really stored.
struct Loaded {
  LoadResult result = static_cast<LoadResult>(-1);
  std::uint16_t base = kBaseSentinel;
  std::uint16_t top = kTopSentinel;
  std::uint16_t has_end = 7;
  std::uint16_t end_value = kEndSentinel;
  std::vector<std::uint8_t> image = Bytes(kImageSize, kImageFill);

  // Takes the half-open range from..to. These are offsets in the image, counted from the base
  // address: with a base of 0x0100, address 0x0104 is at offset 4.
  Bytes span(std::size_t from, std::size_t to) const {
    return Bytes(image.begin() + static_cast<long>(from), image.begin() + static_cast<long>(to));
  }
};

class LoadFile : public ::testing::Test {
 protected:
  // Drive C: is the temporary directory, so dir_'s "T.LD4" and the programs' "C:\\T.LD4" are one
  // file. The helpers below prepare or inspect it through dir_ and let the code under test reach
  // it through Dos.
  LoadFile() { drives_.set_drive('C', dir_.path()); }

  // Reads file through the platform layer; fail_read > 0 makes that read fail.
  Loaded read(const Bytes& file, std::size_t fail_read = 0) {
    dir_.write("T.LD4", file);
    FaultEnv env(drives_);
    Dos dos(env);
    Loaded l;
    int h = dos.open("C:\\T.LD4", OpenMode::kRead);
    EXPECT_GE(h, 0);
    // Set after the open and just before the reading under test. Only reads are named, so other
    // calls are not made to fail.
    env.fail_at(fail_read, {Op::kRead});
    l.result = read_load_file(dos, h, std::span<std::uint8_t, kImageSize>(l.image.data(), kImageSize),
                              l.base, l.top, l.has_end, l.end_value);
    // With a forced failure there is nothing to compare, since bytes in memory have no read that
    // can fail. In all other cases each test that calls read also checks the memory reader.
    if (fail_read == 0) expect_same_from_memory(file, l);
    return l;
  }

  // The same file read from memory gives the same result, words and image.
  static void expect_same_from_memory(const Bytes& file, const Loaded& from_handle) {
    // A fresh Loaded starts from the same sentinels and fill, so words and image bytes that both
    // readers leave alone compare equal, and one touched by a single reader shows as a difference.
    Loaded l;
    l.result = read_load_bytes(file, std::span<std::uint8_t, kImageSize>(l.image.data(), kImageSize),
                               l.base, l.top, l.has_end, l.end_value);
    EXPECT_EQ(l.result, from_handle.result);
    EXPECT_EQ(l.base, from_handle.base);
    EXPECT_EQ(l.top, from_handle.top);
    EXPECT_EQ(l.has_end, from_handle.has_end);
    EXPECT_EQ(l.end_value, from_handle.end_value);
    EXPECT_TRUE(l.image == from_handle.image);
  }

  // Writes through write_load_file over whatever T.LD4 holds; the file's bytes after.
  Bytes write(const Bytes& data, std::uint16_t base, std::uint16_t has_end, std::uint16_t end_value,
              CheckWords checks = CheckWords::kComputed) {
    Dos dos(drives_);
    int h = dos.open("C:\\T.LD4", OpenMode::kReadWriteCreate);
    EXPECT_GE(h, 0);
    // The writer returns 1 for success. The count is passed as 16 bits, so data must stay below
    // 65536 bytes.
    EXPECT_EQ(write_load_file(dos, h, data.data(), static_cast<std::uint16_t>(data.size()), base,
                              has_end, end_value, checks),
              1);
    // Closed before the file is looked at through dir_, so that the bytes returned are those of
    // the finished file.
    dos.close(h);
    return dir_.read("T.LD4");
  }

  // Declared before drives_ and so destroyed after it: the directory outlives the environment that
  // maps drive C: to it.
  TempDir dir_;
  DriveEnv drives_;
};

TEST(ByteSum, AddsUnsignedBytesModulo65536) {
  // A null pointer is accepted when the count is 0; the sum of nothing is 0.
  EXPECT_EQ(byte_sum(nullptr, 0), 0);
  Bytes abc = {0x61, 0x62, 0x63};
  EXPECT_EQ(byte_sum(abc.data(), 3), 0x0126);
  // Taken as signed, each 0xFF would count as -1 and the sum would be 65236 instead.
  Bytes high(300, 0xFF);  // 76500 wraps to 10964
  EXPECT_EQ(byte_sum(high.data(), high.size()), 10964);
}

TEST(EncodeLoadFile, WorkedRecordExample) {
  Bytes abc = {'a', 'b', 'c'};
  // The check word is the negated sum of the bytes before it: 0x03 + 0x01 + 0x61 + 0x62 + 0x63 =
  // 0x012A, and 0x10000 - 0x012A = 0xFED6, stored as D6 FE.
  EXPECT_EQ(encode_load_file(abc.data(), 3, 0x0100, 0, 0),
            (Bytes{0x03, 0x00, 0x00, 0x01, 0x61, 0x62, 0x63, 0xD6, 0xFE}));
}

TEST(EncodeLoadFile, EndRecordCheckCoversLengthAndEndValue) {
  Bytes none;
  // 0x00 + 0x00 + 0x34 + 0x12 = 0x46; its negation is 0xFFBA.
  EXPECT_EQ(encode_load_file(none.data(), 0, 0, 1, 0x1234),
            (Bytes{0x00, 0x00, 0x34, 0x12, 0xBA, 0xFF}));
}

TEST(EncodeLoadFile, ZeroCheckWordsEverywhere) {
  Bytes data(2000, 0x41);
  // 2000 bytes make a record of 1536, one of 464 and the end record. None of the three would have
  // a zero check word if it were computed, so the zeros seen below come from CheckWords::kZero and
  // not from chance.
  Bytes file = encode_load_file(data.data(), 2000, 0x0200, 1, 0x5555, CheckWords::kZero);
  std::vector<Record> rs = records_of(file);
  ASSERT_EQ(rs.size(), 3u);
  for (const Record& r : rs) EXPECT_EQ(r.check, 0) << "record at " << r.address;
}

// One writer case: what goes in, and the records that must come out.
struct Layout {
  const char* name;
  std::uint16_t count;
  std::uint16_t base;
  std::uint16_t has_end;
  // The data plus 6 bytes for each record, the end record included: 4000 bytes in three data
  // records and an end record make 4000 + 4 * 6 = 4024.
  std::size_t file_size;
  // Data records alone; the end record is expected from has_end.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> records;  // (address, length)
};

class EncodeLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(EncodeLayout, RecordsAndSize) {
  const Layout& c = GetParam();
  Bytes data(c.count);
  // As 7 is odd, any 256 bytes in a row are all different, so data that slipped by a few places
  // between records would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Bytes file = encode_load_file(data.data(), c.count, c.base, c.has_end, 0x0BEE);
  EXPECT_EQ(file.size(), c.file_size);
  std::vector<Record> rs = records_of(file);
  std::size_t data_records = c.records.size();
  ASSERT_EQ(rs.size(), data_records + (c.has_end ? 1 : 0));
  // Runs through the source data by each record's own length, so the records must carry it in
  // order, with no byte skipped or repeated.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < data_records; ++i) {
    EXPECT_EQ(rs[i].address, c.records[i].first);
    EXPECT_EQ(rs[i].length, c.records[i].second);
    EXPECT_EQ(rs[i].data, Bytes(data.begin() + static_cast<long>(offset),
                                data.begin() + static_cast<long>(offset + rs[i].length)));
    offset += rs[i].length;
  }
  if (c.has_end) {
    // An end record is known by its length of 0, and its address word carries the end value.
    EXPECT_EQ(rs.back().length, 0);
    EXPECT_EQ(rs.back().address, 0x0BEE);
  }
  // Every record's bytes plus its check word sum to 0 modulo 65536.
  std::size_t at = 0;
  for (const Record& r : rs) {
    std::uint16_t sum = byte_sum(file.data() + at, 4u + r.length);
    // The sum is worked out as an int and reaches 0x10000 for a correct nonzero check word; the
    // cast brings it back to the 16 bits in which it is 0.
    EXPECT_EQ(static_cast<std::uint16_t>(sum + r.check), 0);
    at += 6u + r.length;
  }
}

// The cases sit around the largest data record, 1536 bytes: one byte more starts a second record
// at base + 1536, and the file grows by 7 bytes, from 1542 to 1549. With no data and no end record
// the file is empty; no record of length 0 is written, as that would be an end record.
INSTANTIATE_TEST_SUITE_P(
    Writer, EncodeLayout,
    ::testing::Values(
        Layout{"slots_31_no_end", 186, 0, 0, 192, {{0, 186}}},
        Layout{"slots_31_with_end", 186, 0, 1, 198, {{0, 186}}},
        Layout{"one_full_record", 1536, 0x0100, 0, 1542, {{0x0100, 1536}}},
        Layout{"one_past_a_record", 1537, 0x0100, 0, 1549, {{0x0100, 1536}, {0x0100 + 1536, 1}}},
        Layout{"three_records", 4000, 0x1000, 1, 4024,
               {{0x1000, 1536}, {0x1000 + 1536, 1536}, {0x1000 + 3072, 928}}},
        Layout{"nothing", 0, 0, 0, 0, {}},
        Layout{"only_end", 0, 0x0400, 1, 6, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadFile, WorkedExampleReadsBack) {
  Loaded l = read({0x03, 0x00, 0x00, 0x01, 0x61, 0x62, 0x63, 0xD6, 0xFE});
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.base, 0x0100);
  // top is the address one past the last byte loaded: 0x0100 + 3.
  EXPECT_EQ(l.top, 0x0103);
  EXPECT_EQ(l.has_end, 0);
  EXPECT_EQ(l.end_value, kEndSentinel);  // untouched without an end record
  EXPECT_EQ(l.span(0, 4), (Bytes{'a', 'b', 'c', kImageFill}));
}

TEST_F(LoadFile, EmptyFile) {
  Loaded l = read({});
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.has_end, 0);
  // Without a data record base lies above top, which no loaded record can bring about. The reading
  // still succeeds, so a caller must look at these words to learn that nothing was loaded.
  EXPECT_EQ(l.base, 0xFFFF);
  EXPECT_EQ(l.top, 0);
  EXPECT_EQ(l.end_value, kEndSentinel);
}

TEST_F(LoadFile, OnlyAnEndRecord) {
  // The address word of an end record is a value and not a place: it moves neither base nor top,
  // and the wrong check word does no harm.
  Loaded l = read(rec(0, 0x4242, {}, 0x1234));
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.has_end, 1);
  EXPECT_EQ(l.end_value, 0x4242);
  EXPECT_EQ(l.base, 0xFFFF);
  EXPECT_EQ(l.top, 0);
}

TEST_F(LoadFile, CutAnywhereInsideARecordIsAFormatError) {
  Bytes file = cat({load_file({1, 2, 3}, 0x0100), load_file({}, 0, true, 0x55)});
  // The data record takes 6 + 3 = 9 bytes and the end record 6 more. A cut at 9 loses the end
  // record but leaves a file that reads well, because an end record is not required.
  const std::set<std::size_t> boundaries = {0, 9, 15};
  ASSERT_EQ(file.size(), 15u);
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    Loaded l = read(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
    LoadResult expected = boundaries.count(cut) != 0 ? kLoadRead : kLoadFormatError;
    EXPECT_EQ(l.result, expected) << "cut after " << cut << " bytes";
    if (expected == kLoadFormatError) {
      // base and top are handed over only when the whole file was read, so after a failure the
      // caller's own values are still there.
      EXPECT_EQ(l.base, kBaseSentinel) << cut;
      EXPECT_EQ(l.top, kTopSentinel) << cut;
    }
  }
}

TEST_F(LoadFile, StrayByteAfterTheLastCheckWord) {
  Bytes file = load_file({1, 2, 3}, 0x0100);
  // One byte is too little for another length word, even when it is zero.
  file.push_back(0);
  EXPECT_EQ(read(file).result, kLoadFormatError);
}

TEST_F(LoadFile, LengthBeyondTheFileIsAFormatError) {
  // The record claims 256 bytes, but only 3 data bytes and the check word follow.
  EXPECT_EQ(read(rec(0x0100, 0, {1, 2, 3})).result, kLoadFormatError);
}

TEST_F(LoadFile, RecordBelowBaseIsAFormatError) {
  // The first data record sets the base, here 0x0200; the end record before it does not count. The
  // last record begins one byte lower and would have no place in the image.
  Loaded l = read(cat({load_file({}, 0, true, 9), load_file({1}, 0x0200), load_file({2}, 0x01FF)}));
  EXPECT_EQ(l.result, kLoadFormatError);
  EXPECT_EQ(l.base, kBaseSentinel);
  EXPECT_EQ(l.top, kTopSentinel);
  EXPECT_EQ(l.has_end, 1);  // what the records read so far said
  EXPECT_EQ(l.end_value, 9);
  // Records are stored as they are read and are not undone, so after a failure the image may hold
  // part of the file.
  EXPECT_EQ(l.image[0], 1);
}

TEST_F(LoadFile, OrderGapsAndOverlapsAreAccepted) {
  // Each record goes to its address less 0x0100, and a later one overwrites an earlier one: AA BB
  // CC lands at offsets 0 to 2, EF then replaces BB and 5A replaces AA. Offsets 3 and 5 to 7 are
  // in no record and keep the fill.
  Loaded l = read(cat({load_file({0xAA, 0xBB, 0xCC}, 0x0100), load_file({0x11, 0x22}, 0x0108),
                       load_file({0x99}, 0x0104), load_file({0xEF}, 0x0101),
                       load_file({0x5A}, 0x0100)}));
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.base, 0x0100);
  EXPECT_EQ(l.top, 0x010A);  // the highest end, not the end of the last record
  EXPECT_EQ(l.span(0, 11), (Bytes{0x5A, 0xEF, 0xCC, kImageFill, 0x99, kImageFill, kImageFill,
                                  kImageFill, 0x11, 0x22, kImageFill}));
}

TEST_F(LoadFile, CheckWordsAreNotTested) {
  Bytes data = {5, 6, 7, 8};
  Bytes computed = cat({load_file(data, 0x0300), load_file({}, 0, true, 0x77)});
  Bytes zero = cat({rec(4, 0x0300, data), rec(0, 0x77, {})});
  // The same lengths, addresses and data under wrong check words; all three files must load alike.
  Bytes garbage = cat({rec(4, 0x0300, data, 0xDEAD), rec(0, 0x77, {}, 0xBEEF)});
  Loaded a = read(computed);
  for (const Bytes& other : {zero, garbage}) {
    Loaded b = read(other);
    EXPECT_EQ(b.result, a.result);
    EXPECT_EQ(b.base, a.base);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.has_end, a.has_end);
    EXPECT_EQ(b.end_value, a.end_value);
    EXPECT_EQ(b.image, a.image);
  }
}

TEST_F(LoadFile, LastEndRecordWinsAndDataAfterItLoads) {
  // An end record does not end the reading. The two data records join up, 0x0050 to 0x0051 and
  // then 0x0052, so top is 0x0053.
  Loaded l = read(cat({load_file({}, 0, true, 0x1111), load_file({1, 2}, 0x0050),
                       load_file({}, 0, true, 0x2222), load_file({3}, 0x0052)}));
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.has_end, 1);
  EXPECT_EQ(l.end_value, 0x2222);
  EXPECT_EQ(l.base, 0x0050);
  EXPECT_EQ(l.top, 0x0053);
  EXPECT_EQ(l.span(0, 3), (Bytes{1, 2, 3}));
}

struct Bound {
  const char* name;
  Bytes file;
  LoadResult result;
  std::uint16_t top;  // when read
};

// LoadFile is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class ImageBound : public LoadFile, public ::testing::WithParamInterface<Bound> {};

TEST_P(ImageBound, RecordsThatLeaveTheImageAreRefused) {
  const Bound& c = GetParam();
  Loaded l = read(c.file);
  EXPECT_EQ(l.result, c.result);
  if (c.result == kLoadRead) {
    EXPECT_EQ(l.top, c.top);
  } else {
    // Refused before a byte of the record was stored.
    EXPECT_EQ(std::count(l.image.begin() + 1, l.image.end(), 0x77), 0);
  }
}

// The image holds 16384 bytes from the base, and a record may fill it to the last one: with a base
// of 0x1000, 4 bytes at offset 16380 fit and 5 do not. The end address must also fit in 16 bits,
// so 0xFFF0 + 15 = 0xFFFF is accepted and 0xFFF0 + 16 is not. In wraps_far, 0xC001 + 0xFFFF is
// 0x1C000, which cut to 16 bits would look like 0xC000, inside the image.
INSTANTIATE_TEST_SUITE_P(
    Reader, ImageBound,
    ::testing::Values(
        Bound{"fills_the_image", rec(16384, 0, filled(16384, 0x77)), kLoadRead, 0x4000},
        Bound{"one_past_the_image", rec(16385, 0, filled(16385, 0x77)), kLoadFormatError, 0},
        Bound{"later_record_reaches_the_end",
              cat({rec(1, 0x1000, {1}), rec(4, 0x1000 + 16380, filled(4, 0x77))}), kLoadRead,
              0x1000 + 16384},
        Bound{"later_record_one_past",
              cat({rec(1, 0x1000, {1}), rec(5, 0x1000 + 16380, filled(5, 0x77))}),
              kLoadFormatError, 0},
        Bound{"ends_at_FFFF", rec(15, 0xFFF0, filled(15, 0x77)), kLoadRead, 0xFFFF},
        Bound{"wraps_past_FFFF", rec(16, 0xFFF0, filled(16, 0x77)), kLoadFormatError, 0},
        Bound{"wraps_far", cat({rec(1, 0xC000, {1}), rec(0xFFFF, 0xC001, filled(64, 0x77))}),
              kLoadFormatError, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailedRead {
  const char* name;
  std::size_t into;  // the second piece of the file begins this far into a record
  LoadResult result;
};

// A file whose second piece (from kLoadReadSize on) begins `into` bytes into a data
// record of 3 bytes, the last of the file: a first data record and end records fill
// the first piece before it.
Bytes cut_by_the_pieces(std::size_t into) {
  // The number of bytes in front of the last record. It must be larger than 6, or the unsigned
  // arithmetic below would wrap.
  std::size_t before = kLoadReadSize - into;
  // Chosen so that what is left after the first record is a multiple of 6, the size of an end
  // record. With before = 100, 94 % 6 = 4: a record of 4 + 6 bytes and 15 end records make exactly
  // 100. A remainder of 0 becomes 6, as a data record of length 0 would be an end record.
  std::size_t first = (before - 6) % 6 == 0 ? 6 : (before - 6) % 6;
  Bytes file = rec(static_cast<std::uint16_t>(first), 0x0100, filled(first, 0x44));
  const Bytes end = rec(0, 0x0100, {});
  while (file.size() < before) file.insert(file.end(), end.begin(), end.end());
  return cat({file, rec(3, 0x0100, {1, 2, 3})});
}

class ReadFailure : public LoadFile, public ::testing::WithParamInterface<FailedRead> {};

// A piece that cannot be read fails what needed it first, as one read per word would.
TEST_P(ReadFailure, WordsGiveReadErrorDataAndCheckGiveFormatError) {
  Bytes file = cut_by_the_pieces(GetParam().into);
  ASSERT_EQ(file.size(), kLoadReadSize - GetParam().into + 9);
  // Fails the second read, the one that should bring the bytes from kLoadReadSize on. With into =
  // 9 the file fills the first piece exactly, and that read is the one that would find the end.
  Loaded l = read(file, 2);
  EXPECT_EQ(l.result, GetParam().result);
  EXPECT_EQ(l.base, kBaseSentinel);
  EXPECT_EQ(l.top, kTopSentinel);
  // The same file with no failure reads well, so the result above comes from the failed read and
  // not from the file's contents.
  EXPECT_EQ(read(file).result, kLoadRead);
}

// The offsets follow the record's layout: length word at 0, address word at 2, three data bytes at
// 4 to 6, check word at 7, next record at 9. A failure is a read error while a length or address
// word is wanted, and a format error once the data or the check word is.
INSTANTIATE_TEST_SUITE_P(Reader, ReadFailure,
                         ::testing::Values(FailedRead{"length_word", 0, kLoadReadError},
                                           FailedRead{"address_word", 2, kLoadReadError},
                                           FailedRead{"data", 4, kLoadFormatError},
                                           FailedRead{"rest_of_the_data", 5, kLoadFormatError},
                                           FailedRead{"check_word", 7, kLoadFormatError},
                                           FailedRead{"next_length_word", 9, kLoadReadError}),
                         [](const auto& info) { return std::string(info.param.name); });

// A table file is read in one piece, and its end found by the read after it: either
// failing fails the first length word.
TEST_F(LoadFile, ATableFileIsReadInOnePiece) {
  Bytes file = load_file({1, 2, 3}, 0x0100);
  // Read 1 brings the bytes and read 2 finds the end. The second failure counts too: the bytes
  // already in hand are not taken for the whole file.
  for (std::size_t failing : {1u, 2u}) {
    Loaded l = read(file, failing);
    EXPECT_EQ(l.result, kLoadReadError) << "read " << failing;
    EXPECT_EQ(l.base, kBaseSentinel);
  }
  dir_.write("T.LD4", file);
  FaultEnv env(drives_);
  Dos dos(env);
  int h = dos.open("C:\\T.LD4", OpenMode::kRead);
  Loaded l;
  EXPECT_EQ(read_load_file(dos, h, std::span<std::uint8_t, kImageSize>(l.image.data(), kImageSize),
                           l.base, l.top, l.has_end, l.end_value),
            kLoadRead);
  // rfind with position 0 tests whether the logged call begins with "read ", so opens and other
  // calls are left out of the count.
  EXPECT_EQ(std::count_if(env.log().begin(), env.log().end(),
                          [](const std::string& call) { return call.rfind("read ", 0) == 0; }),
            2);
}

// 1 MiB is more than any table can take: a larger file is refused before a byte of it
// is read, however it came to be that large (a sparse file costs nothing to make).
TEST_F(LoadFile, AFileLargerThanAnyTableIsRefusedUnread) {
  dir_.write("T.LD4", {});
  // truncate lengthens the empty file to 100 MiB.
  ASSERT_EQ(::truncate(dir_.at("T.LD4").c_str(), 100 << 20), 0);
  FaultEnv env(drives_);
  Dos dos(env);
  int h = dos.open("C:\\T.LD4", OpenMode::kRead);
  ASSERT_GE(h, 0);
  Loaded l;
  EXPECT_EQ(read_load_file(dos, h, std::span<std::uint8_t, kImageSize>(l.image.data(), kImageSize),
                           l.base, l.top, l.has_end, l.end_value),
            kLoadFormatError);
  EXPECT_EQ(l.base, kBaseSentinel);
  // The refusal alone would not show that the size was looked at first; the log must hold no read
  // at all.
  for (const std::string& call : env.log()) EXPECT_NE(call.rfind("read ", 0), 0u) << call;
}

TEST_F(LoadFile, AFileOfExactlyTheLargestSizeIsRead) {
  // A data record of 4 bytes and end records make 1 MiB; one end record more is over.
  Bytes file = rec(4, 0x0100, {1, 2, 3, 4});
  // The data record takes 10 bytes, and 1048576 - 10 = 1048566 is 174761 times 6, so the end
  // records reach the bound exactly. A record of 3 data bytes would miss it.
  const Bytes end = rec(0, 0x0200, {});
  while (file.size() < kLargestLoadFile) file.insert(file.end(), end.begin(), end.end());
  ASSERT_EQ(file.size(), kLargestLoadFile);
  Loaded l = read(file);
  EXPECT_EQ(l.result, kLoadRead);
  EXPECT_EQ(l.end_value, 0x0200);
  file.insert(file.end(), end.begin(), end.end());
  // Still made of whole records, so the size is the one thing wrong with it. read also runs the
  // memory reader, which must keep the same bound.
  EXPECT_EQ(read(file).result, kLoadFormatError);
}

// A file that passes the size check and then grows while it is read past the bound
// is refused all the same: the reading counts what it reads.
TEST_F(LoadFile, AFileThatGrowsPastTheLargestSizeWhileItIsReadIsRefused) {
  Bytes file = rec(4, 0x0100, {1, 2, 3, 4});
  const Bytes end = rec(0, 0x0200, {});
  while (file.size() < kLargestLoadFile) file.insert(file.end(), end.begin(), end.end());
  dir_.write("T.LD4", file);
  FaultEnv env(drives_);
  Dos dos(env);
  int h = dos.open("C:\\T.LD4", OpenMode::kRead);
  ASSERT_GE(h, 0);
  bool grown = false;
  env.on_call([&](Op op, const std::string&) {
    // The first read comes after the size check, so growing the file here gets it past that check.
    // The flag keeps later reads from growing it again.
    if (op == Op::kRead && !grown) {
      grown = true;
      file.insert(file.end(), end.begin(), end.end());
      dir_.write("T.LD4", file);  // the same file, rewritten in place
    }
    // Zero asks for no failure: the read goes on and meets the longer file.
    return 0;
  });
  Loaded l;
  EXPECT_EQ(read_load_file(dos, h, std::span<std::uint8_t, kImageSize>(l.image.data(), kImageSize),
                           l.base, l.top, l.has_end, l.end_value),
            kLoadFormatError);
  // Had the callback never run, the refusal would have had some other cause and the test would
  // prove nothing about growth.
  EXPECT_TRUE(grown);
}

TEST_F(LoadFile, WritingOverALongerFileCutsIt) {
  dir_.write("T.LD4", Bytes(5000, 0x99));
  Bytes data = {1, 2, 3, 4};
  // The new file is 4 + 6 + 6 = 16 bytes. Old bytes left after them would be read as further
  // records, so the writer has to cut the file at its own end.
  Bytes file = write(data, 0x0040, 1, 0x0102);
  EXPECT_EQ(file, encode_load_file(data.data(), 4, 0x0040, 1, 0x0102));
}

TEST_F(LoadFile, WritingNothingLeavesAnEmptyFile) {
  dir_.write("T.LD4", Bytes(100, 0x99));
  EXPECT_EQ(write({}, 0, 0, 0), Bytes{});
}

TEST_F(LoadFile, RoundTripOverGeneratedTables) {
  // A fixed seed gives the same 60 tables on each run, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 60; ++round) {
    std::size_t count = std::uniform_int_distribution<std::size_t>(1, kImageSize)(rng);
    // The base is kept low enough that base + count is at most 65535; a higher one would wrap past
    // 0xFFFF and the reader would refuse the file.
    std::uint16_t base = static_cast<std::uint16_t>(
        std::uniform_int_distribution<unsigned>(0, 65535 - static_cast<unsigned>(count))(rng));
    std::uint16_t has_end = static_cast<std::uint16_t>(rng() % 2);
    std::uint16_t end_value = static_cast<std::uint16_t>(rng());
    CheckWords checks = rng() % 2 == 0 ? CheckWords::kComputed : CheckWords::kZero;
    Bytes data(count);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng());
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << count << " bytes at "
                                      << base << (has_end ? " with end" : ""));

    Bytes file = write(data, base, has_end, end_value, checks);
    Loaded l = read(file);
    ASSERT_EQ(l.result, kLoadRead);
    EXPECT_EQ(l.base, base);
    EXPECT_EQ(l.top, static_cast<std::uint16_t>(base + count));
    EXPECT_EQ(l.has_end, has_end);
    // Without an end record the reader leaves end_value alone, so the generated value appears
    // nowhere in the file.
    if (has_end) {
      EXPECT_EQ(l.end_value, end_value);
    }
    EXPECT_EQ(l.span(0, count), data);
  }
}

// ---- What a reading tells an observer ---------------------------------------------

struct Watch : load_observer {
  std::vector<load_record> records;
  std::vector<load_stop> stops;
  void record(const load_record& r) override { records.push_back(r); }
  void stopped(const load_stop& s) override { stops.push_back(s); }
};

LoadResult read_watched(const Bytes& file, Watch& watch) {
  Bytes image(kImageSize, 0);
  // The reader needs these words and the image, but the observer tests judge by the returned
  // result and the watch alone.
  std::uint16_t base = 0, top = 0, has_end = 0, end_value = 0;
  return read_load_bytes(file, std::span<std::uint8_t, kImageSize>(image.data(), kImageSize), base,
                         top, has_end, end_value, &watch);
}

TEST(LoadObserver, EveryWholeRecordWithWhereItsBytesWentAndItsCheckWord) {
  Bytes file = cat({rec(3, 0x0100, {1, 2, 3}, 0xAAAA), rec(0, 0x0033, {}, 0xBBBB),
                    rec(2, 0x0104, {4, 5}, 0xCCCC)});
  Watch watch;
  EXPECT_EQ(read_watched(file, watch), kLoadRead);
  EXPECT_TRUE(watch.stops.empty());
  // A record's position in the file counts the 6 extra bytes of those before it: 0, then 3 + 6 =
  // 9, then 15. The third lands at image offset 0x0104 - 0x0100 = 4. The end record is reported
  // too, with its end value as the address and offset 0, and check words are passed on as found.
  const load_record want[] = {{0, 3, 0x0100, 0, 0xAAAA}, {9, 0, 0x0033, 0, 0xBBBB},
                              {15, 2, 0x0104, 4, 0xCCCC}};
  ASSERT_EQ(watch.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(watch.records[i].at, want[i].at) << i;
    EXPECT_EQ(watch.records[i].length, want[i].length) << i;
    EXPECT_EQ(watch.records[i].address, want[i].address) << i;
    EXPECT_EQ(watch.records[i].offset, want[i].offset) << i;
    EXPECT_EQ(watch.records[i].check, want[i].check) << i;
  }
}

// One file that cannot be read to its end, and the single stop report it must give.
struct StopCase {
  const char* name;
  Bytes file;
  LoadStopReason reason;
  // Where the record that failed begins in the file, not the byte at which the reading broke off.
  std::size_t at;
  // The data bytes that were there before a cut inside the data; 0 for the other reasons.
  long got = 0;
  // low is taken from the first data record's address before its range is tested or its data read,
  // and high rises only once a record's data is in. So a first record cut in its data reports low
  // 0x0100 and high 0, while one that lacks its check word already reports 0x0103.
  std::uint16_t low = 0xFFFF;
  std::uint16_t high = 0;
};

// The first record, 3 bytes at 0x0100, is whole in every case but the cuts at offset 0.
const Bytes kFirst = rec(3, 0x0100, {1, 2, 3});

// Uses kFirst, so it must stay below it: within one file, globals are set up from top to bottom.
// kFirst is 9 bytes long, which is why a bad second record is reported at 9. Its first 6 bytes
// hold the two words and 2 of the 3 data bytes, hence got = 2; 7 bytes end just before the check
// word and 8 in the middle of it.
const StopCase kStops[] = {
    {"OneByteOfALengthWord", cat({kFirst, {7}}), LoadStopReason::kLengthWordCut, 9, 0, 0x0100,
     0x0103},
    {"NoAddressWord", cat({kFirst, {7, 0}}), LoadStopReason::kNoAddressWord, 9, 0, 0x0100,
     0x0103},
    {"HalfAnAddressWord", cat({kFirst, {0, 0, 9}}), LoadStopReason::kAddressWordCut, 9, 0,
     0x0100, 0x0103},
    {"HalfAnAddressWordOfADataRecord", cat({kFirst, {2, 0, 9}}),
     LoadStopReason::kAddressWordCut, 9, 0, 0x0100, 0x0103},
    {"BelowTheFirstRecord", cat({kFirst, rec(1, 0x00FF, {1})}), LoadStopReason::kBelowBase, 9,
     0, 0x0100, 0x0103},
    {"BeyondTheImage", cat({kFirst, rec(1, 0x0100 + 16384, {1})}),
     LoadStopReason::kBeyondImage, 9, 0, 0x0100, 0x0103},
    {"PastFFFF", rec(2, 0xFFFE, {1, 2}), LoadStopReason::kPastAddressFFFF, 0, 0, 0xFFFE, 0},
    {"InsideTheData", Bytes(kFirst.begin(), kFirst.begin() + 6), LoadStopReason::kDataCut, 0, 2,
     0x0100, 0},
    {"NoCheckWord", Bytes(kFirst.begin(), kFirst.begin() + 7), LoadStopReason::kNoCheckWord, 0,
     0, 0x0100, 0x0103},
    {"HalfACheckWord", Bytes(kFirst.begin(), kFirst.begin() + 8), LoadStopReason::kCheckWordCut,
     0, 0, 0x0100, 0x0103},
};

class LoadStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LoadStop, SaysWhereAndWhyTheReadingStopped) {
  const StopCase& c = GetParam();
  Watch watch;
  EXPECT_EQ(read_watched(c.file, watch), kLoadFormatError);
  // A failed reading is reported once, after the records that were read whole.
  ASSERT_EQ(watch.stops.size(), 1u);
  const load_stop& s = watch.stops[0];
  EXPECT_EQ(s.reason, c.reason);
  EXPECT_EQ(s.at, c.at);
  EXPECT_EQ(s.got, c.got);
  EXPECT_EQ(s.low, c.low);
  EXPECT_EQ(s.high, c.high);
  // A stop at 0 means that the first record itself failed, so no record was reported; a stop at 9
  // comes after kFirst was.
  EXPECT_EQ(watch.records.size(), c.at == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Reader, LoadStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
