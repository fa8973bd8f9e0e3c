// Printing a table file and assembling its text gives back the file as the tools write
// it, for tables laid out the usual way, for odd but loadable layouts, and for
// generated tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "tests/support/table_builder.h"
#include "text/table_text.h"
#include "tests/text/text_checks.h"

namespace qz::test {
namespace {

// Where two_files() keeps its parts.
constexpr int kFile1 = 26, kFile2 = 116, kList1 = 206, kList2 = 230, kArea = 246;

// Each case starts from the two_files() table, changes a few bytes of the loaded image and lists
// what the text must then say. A change may give an odd layout, but not one that
// table_format_fault rejects, because the test asserts on that before it prints anything.
struct LayoutCase {
  const char* name;
  // Works on the image, so the offsets used here are image offsets; the records around it are made
  // afterwards by table_file_bytes.
  std::function<void(table_file&)> change;  // applied to two_files() as built
  // Each string is compared with the start of a line whose indentation is kept. A field or member
  // string therefore begins with two spaces, and column padding or a closing comment may be left
  // off.
  std::vector<std::string> shown;           // statements the text must hold
};

// The printed offsets follow from the constants above: 0x00CE is 206, 0x00E6 is 230 and 0x00F6 is
// 246. An offset is shown where a part does not lie directly behind the parts before it. A
// negative field count in file 1, for instance, leaves it without a list, so file 2's list would
// be expected at 206 and its unchanged word appears as list-at 0x00E6. Bytes that no part covers
// come out as raw, like file 2's own 16 bytes of fields once its list word points at file 1's
// list.
const LayoutCase kLayouts[] = {
    {"AsBuilt",
     [](table_file&) {},
     {"blocks", "block 2 reference to table 2 block 4", "  member table 2 file 3 field 1 aux",
      "  field 2   bytes 11 11 11 11 11 11 11  block 2 no-add       # |.......|"}},
    {"SharedFieldList",
     [](table_file& t) { set_word(t, kFile2 + 8, kList1); },
     {"  list-at 0x00CE", "blocks at 0x00F6",
      "raw 0x00E6 20 20 20 20 20 20 20 01 21 21 21 21 21 21 21 03"}},
    {"FieldListOverHeader",
     [](table_file& t) { set_word(t, kFile1 + 8, 0); },
     {"  list-at 0x0000", "  field 1   bytes 41 4C 50 48 41 20 20  block 32             # |ALPHA  |"}},
    {"FieldListOverDirectory",
     [](table_file& t) { set_word(t, kFile2 + 8, kFile1); },
     {"  list-at 0x001A"}},
    {"FieldListInBlockArea",
     [](table_file& t) {
       // A field takes 8 bytes, so the list covers two entries of block 1 and the first two bytes
       // of the third. Bytes 01 01 01 01 02 01 C2 become the field's own bytes and the next one,
       // 03, its block number. C2 is table 2 with aux (0x40) and the bit that ends a block (0x80).
       set_word(t, kFile2 + 8, kArea);
       // The count has to drop from 2 to 1: two fields from 246 would end at 262, one byte past
       // the table's top of 261.
       set_word(t, kFile2 + 10, 1);
     },
     {"  list-at 0x00F6", "  field 1   bytes 01 01 01 01 02 01 C2  block 3", "blocks at 0x00F6"}},
    {"GapBeforeBlockArea",
     [](table_file& t) { set_word(t, 22, kArea + 9); },
     {"blocks at 0x00FF", "block 1 reference to table 2 block 4",
      "raw 0x00F6 01 01 01 01 02 01 C2 03 01"}},
    {"NegativeFileCount",
     [](table_file& t) { set_word(t, 20, -1); },
     {"file-count -1", "blocks at 0x00F6"}},
    {"NegativeFieldCount",
     [](table_file& t) { set_word(t, kFile1 + 10, -2); },
     {"  field-count -2", "  list-at 0x00E6"}},
    {"NoFieldsAndAnOddListWord",
     [](table_file& t) {
       // With a count of 0 no field is read through the list word, so it may point far outside the
       // table. The text must still carry it, or the assembled file would differ in these two
       // bytes.
       set_word(t, kFile2 + 8, 0xFFFF);
       set_word(t, kFile2 + 10, 0);
     },
     {"  list-at 0xFFFF"}},
    {"BitFiveAndAuxOnEntries",
     [](table_file& t) {
       // The low five bits of an entry's first byte are the table number, so 0x20 (bit5) and 0x40
       // (aux) can be added without changing it. The second line marks the reference entry, 9
       // bytes further on behind the three 3-byte entries of block 1.
       t.image[kArea] |= 0x20;
       t.image[kArea + 9] |= 0x60;
     },
     {"  member table 1 file 1 field 1 bit5", "block 2 reference to table 2 block 4 aux bit5"}},
    {"ManyEntriesFirstWithFieldZero",
     [](table_file& t) { t.image[kArea + 2] = 0; },
     {"  member table 1 file 1 field 0"}},
    {"NameWithEscapes",
     [](table_file& t) {
       const char name[] = "A\"B\\C#D\x01\xFF  x";
       // The built name is padded with blanks, so the field is cleared first. sizeof counts the
       // literal's closing NUL; without it 12 characters are copied, and the 8 zero bytes left
       // behind them are what nul-padded stands for.
       std::fill(t.image.begin(), t.image.begin() + 20, 0);
       std::copy(name, name + sizeof name - 1, t.image.begin());
     },
     {"name \"A\\\"B\\\\C#D\\x01\\xFF  x\" nul-padded"}},
    {"NameOfTwentyCharacters",
     [](table_file& t) { std::fill(t.image.begin(), t.image.begin() + 20, 'N'); },
     {"name \"NNNNNNNNNNNNNNNNNNNN\""}},
    {"NameOfNuls",
     [](table_file& t) { std::fill(t.image.begin(), t.image.begin() + 20, 0); },
     {"name \"\" nul-padded"}},
    {"NameOfBlanksThenNuls",
     [](table_file& t) {
       // The name becomes A, L, NUL, H, A, blank and 14 NULs. Padding is the run of NULs at the
       // end, so the NUL at offset 2 is written as an escape and the blank at offset 5 stays
       // inside the quotes.
       std::fill(t.image.begin() + 6, t.image.begin() + 20, 0);
       t.image[2] = 0;
     },
     {"name \"AL\\x00HA \" nul-padded"}},
    {"NameWithANulInsideBlankPadding",
     [](table_file& t) { t.image[5] = 0; },
     {"name \"ALPHA\\x00\""}},
    {"NameOfBlanks",
     [](table_file& t) { std::fill(t.image.begin(), t.image.begin() + 20, ' '); },
     {"name \"\""}},
    {"LargeTableNumber", [](table_file& t) { set_word(t, 24, 0xBEEF); }, {"table-number 48879"}},
    {"EndRecordOfZero", [](table_file& t) { t.has_end = 1; }, {"end-record 0x0000"}},
    {"EndRecord",
     [](table_file& t) { t.has_end = 1, t.end_value = 0xABCD; },
     {"end-record 0xABCD"}},
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, RoundTripsAndShowsTheLayout) {
  // two_files() is shared and constant, so each case changes a table built for it alone.
  table_file t = build_table(two_files());
  GetParam().change(t);
  // A case that breaks the format would test the printing of a faulty table instead of an odd one,
  // so it stops here.
  ASSERT_EQ(table_format_fault(t), nullptr);
  std::string text = expect_round_trip(table_file_bytes(t), table_kind::kApplication);
  std::vector<std::string> lines = statements_of(text);
  for (const std::string& s : GetParam().shown) {
    // rfind with position 0 looks at the start of the line alone. A string that turns up later in
    // a line, such as in its comment, does not count.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(s, 0) == 0; }),
              lines.end())
        << "no line begins with: " << s << "\n"
        << text;
  }
}

// The case name becomes part of the test's name, which googletest wants unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTrip, TablesOfTheBuilder) {
  // The smallest shapes come first: a table with an empty name and no files or blocks, then one
  // whose single file has no fields. The third mixes references with a block of one member.
  const TableSpec tables[] = {
      {"", 0, {}, {}},
      {"ONE", 3, {{}}, {}},
      {"REFS", 2, {{Field(1), Field(2)}}, {Ref(1, 1), Ref(5, 9), Block{{2, 1, 2}}}},
      two_files(),
  };
  for (const TableSpec& table : tables) {
    SCOPED_TRACE(table.name);
    expect_round_trip(table_file_bytes(table), table_kind::kApplication);
    expect_round_trip(table_file_bytes(table, true, 7), table_kind::kApplication);
  }
}

// By the layout of these tables the image is 26 + 30 * 90 + 30 * 6 * 8 + 130 * 2 * 3 = 4946 bytes,
// so the text has to come back from, and go into, a file of more than one record.
TEST(RoundTrip, ATableOfSeveralRecords) {
  TableSpec big{"BIG", 9, {}, {}};
  for (int k = 0; k < 30; ++k)
    big.files.push_back(FileSpec(6, Field(static_cast<std::uint8_t>(k % 4 + 1))));
  for (int b = 0; b < 130; ++b)
    big.blocks.push_back(Block{{9, 1, 1}, {3, 2, static_cast<std::uint8_t>(b)}});
  Bytes file = table_file_bytes(big, true, 1);
  // Keeps the test honest: if the table shrinks or kRecordData grows, this fails instead of
  // quietly testing a short file.
  ASSERT_GT(file.size(), 2 * kRecordData);
  std::string text = expect_round_trip(file, table_kind::kApplication);
  // The line feed right behind the number shows that the last block is printed as a block of
  // members; a reference would go on with its target on the same line.
  EXPECT_NE(text.find("\nblock 130\n"), std::string::npos);
}

// A table that is a block area of at least one entry behind random bytes, whose header
// words, field lists and block area point anywhere that keeps it well-formed: parts
// overlap each other and the header in every way.
table_file random_table(std::mt19937& rng) {
  // Both bounds are included, and lo must not exceed hi; the limits computed below keep to that.
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  table_file t;
  long n = pick(26, 700);
  // Fills the whole table with noise first. The steps below then overwrite just the words that
  // must be in range, so names, entries and fields keep arbitrary bytes.
  for (long i = 0; i < n; ++i) t.image[i] = static_cast<std::uint8_t>(pick(0, 255));
  t.top = static_cast<std::uint16_t>(n);
  // The directory must fit behind the header: with n = 205 there is room for (205 - 26) / 90 = 1
  // entry, with n = 206 for 2. A negative count is allowed, gives no files and skips the loop.
  long files = std::min<long>(pick(-2, 5), (n - 26) / 90);
  set_word(t, 20, static_cast<int>(files));
  for (long k = 1; k <= files; ++k) {
    long entry = 26 + 90 * (k - 1);
    long count = std::min<long>(pick(-3, 8), n / 8);
    set_word(t, static_cast<int>(entry + 10), static_cast<int>(count));
    // A file exists only if n is at least 116, and a list takes at most 64 bytes, so n - 8 * count
    // is 52 or more and the range is valid. For a count of 0 or less the random list word stays,
    // which the format permits.
    if (count > 0)
      set_word(t, static_cast<int>(entry + 8), static_cast<int>(pick(0, n - 8 * count)));
  }
  long entries = pick(0, (n - 26) / 3);
  // The area ends exactly at the top and starts at 26 or later, so it may lie over the directory
  // and the field lists. With n = 100 and 24 entries it begins at 28.
  set_word(t, 22, static_cast<int>(n - 3 * entries));
  // The last entry must end its block, or the block would run past the table. This edit cannot
  // spoil a count or list word: it falls behind the header and, within a file entry, at +87 or
  // later.
  if (entries > 0) t.image[n - 3] |= kLast;
  t.has_end = static_cast<std::uint16_t>(pick(0, 1));
  t.end_value = static_cast<std::uint16_t>(pick(0, 0xFFFF));
  return t;
}

TEST(RoundTrip, GeneratedImages) {
  // The fixed seed repeats the same tables on each run with one standard library. Another library
  // may turn the same generator into other numbers, so a table's index is meaningful only together
  // with the build that reported it.
  std::mt19937 rng(20261222);
  for (int i = 0; i < 400; ++i) {
    table_file t = random_table(rng);
    ASSERT_EQ(table_format_fault(t), nullptr);
    SCOPED_TRACE("table " + std::to_string(i));
    expect_round_trip(table_file_bytes(t), table_kind::kApplication);
    // expect_round_trip reports with EXPECT and goes on, and each report holds a whole text.
    // Stopping at the first bad table keeps the output readable.
    if (HasFailure()) break;
  }
}

// These tables have the usual layout but arbitrary contents: fields may name blocks that do not
// exist, and members need not match the files. expect_round_trip copes with that by comparing the
// refusal with tools_accept.
TEST(RoundTrip, GeneratedBuilderTables) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 200; ++i) {
    // The name is 0 to 20 copies of one printable character, blank included, which covers the
    // empty name, the full field and names that are nothing but padding.
    TableSpec table{
        std::string(static_cast<std::size_t>(pick(0, 20)), static_cast<char>(pick(32, 126))),
        static_cast<std::uint16_t>(pick(1, 31)),
        {},
        {}};
    for (int k = pick(0, 6); k > 0; --k) {
      FileSpec f;
      for (int j = pick(0, 8); j > 0; --j)
        f.push_back(Field(static_cast<std::uint8_t>(pick(0, 127)), pick(0, 1)));
      table.files.push_back(f);
    }
    for (int b = pick(0, 12); b > 0; --b) {
      // About one block in four is a reference, which has a target and no member list; the rest
      // get 1 to 5 members.
      if (pick(0, 3) == 0) {
        table.blocks.push_back(
            Ref(static_cast<std::uint8_t>(pick(0, 31)), static_cast<std::uint8_t>(pick(0, 255))));
        continue;
      }
      Block block;
      for (int e = pick(1, 5); e > 0; --e) {
        block.push_back({static_cast<std::uint8_t>(pick(0, 31)),
                         static_cast<std::uint8_t>(pick(0, 255)),
                         static_cast<std::uint8_t>(pick(1, 255)), pick(0, 1) == 1});
      }
      table.blocks.push_back(block);
    }
    SCOPED_TRACE("table " + std::to_string(i));
    expect_round_trip(
        table_file_bytes(table, pick(0, 1) == 1, static_cast<std::uint16_t>(pick(0, 0xFFFF))),
        table_kind::kApplication);
    if (HasFailure()) break;
  }
}

// Unlike the layout cases, these hold a finished file, so they can also describe files without
// data and files that load at a base other than 0.
struct TableOfTablesCase {
  const char* name;
  Bytes file;
  std::vector<std::string> shown;
};

// Gives n slots in which slots 2, 5, 8 and so on are free. The first letter runs fastest: slot 16
// (k = 15) is PA and slot 40 (k = 39) is NB. After 676 slots the pairs repeat.
Bytes prefixes(std::size_t n) {
  std::vector<std::string> p;
  for (std::size_t k = 0; k < n; ++k)
    p.push_back(k % 3 == 1 ? "  " : std::string{char('A' + k % 26), char('A' + k / 26 % 26)});
  return table_of_tables_image(p);
}

// A slot is a two-character prefix and 4 carried bytes, here k, k + 1, k + 2 and k + 3 for slot k,
// so slot 40 shows 28 29 2A 2B. A free slot keeps its carried bytes too. Fewer than 6 bytes at the
// end become rest: 2730 slots fill 16380 bytes, and 4 more reach the 16384 of the image.
const TableOfTablesCase kTablesOfTables[] = {
    {"ThirtyOneSlots",
     load_file(prefixes(31)),
     {"slot 1   \"AA\"   01 02 03 04", "slot 2   free   02 03 04 05"}},
    {"Empty", {}, {"base none", "end-record none"}},
    {"OnlyAnEndRecord", load_file({}, 0, true, 0x55AA), {"base none", "end-record 0x55AA"}},
    {"ShorterWithARest",
     load_file(plus(prefixes(16), {9, 8, 7, 6})),
     {"slot 16  \"PA\"   10 11 12 13", "rest 09 08 07 06"}},
    {"LongerThanThirtyOne",
     load_file(plus(prefixes(40), {1})),
     {"slot 40  \"NB\"   28 29 2A 2B", "rest 01"}},
    {"AtABase", load_file(prefixes(31), 0x0100, true, 3), {"base 0x0100", "end-record 0x0003"}},
    {"OddPrefixes",
     load_file(table_of_tables_image({"ab", std::string("\0\0", 2), " A", "\"\\", "#1"})),
     {"slot 1   \"ab\"", "slot 2   \"\\x00\\x00\"", "slot 3   \" A\"", "slot 4   \"\\\"\\\\\"",
      "slot 5   \"#1\""}},
    {"AsLargeAsTheImage",
     load_file(plus(prefixes(2730), {1, 2, 3, 4}), 0xBF00),
     {"slot 2730", "rest 01 02 03 04"}},
};

class TableOfTablesTest : public testing::TestWithParam<TableOfTablesCase> {};

TEST_P(TableOfTablesTest, RoundTrips) {
  std::string text = expect_round_trip(GetParam().file, table_kind::kTableOfTables);
  for (const std::string& s : GetParam().shown) {
    // The line feed in front ties the string to the start of a line, which therefore cannot be the
    // first line of the text.
    EXPECT_NE(text.find("\n" + s), std::string::npos) << s << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TableOfTablesTest, testing::ValuesIn(kTablesOfTables),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files whose records are not as the tools write them --------------------------

Bytes record(std::uint16_t address, const Bytes& all, std::size_t from, std::size_t n) {
  // The address is independent of the place the bytes come from; the cases pass the same number
  // for both, so that each piece loads where it belongs. from + n must not pass the end of the
  // bytes.
  return load_file(
      Bytes(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + n)),
      address);
}

Bytes end_record(std::uint16_t value) { return load_file({}, 0, true, value); }

struct RecordsCase {
  const char* name;
  std::function<Bytes(const Bytes& image)> records;  // the file for an image at base 0
};

// Each function runs on two images, the 261 bytes of two_files() and the 186 bytes of 31 slots.
// The fixed offsets below, up to 110, must stay inside the shorter one.
const RecordsCase kRecords[] = {
    {"SmallRecords",
     [](const Bytes& im) {
       Bytes f;
       // 261 bytes give 27 records, the last of a single byte; 186 bytes give 19, the last of 6.
       for (std::size_t at = 0; at < im.size(); at += 10) {
         f = plus(f, record(static_cast<std::uint16_t>(at), im, at,
                            std::min<std::size_t>(10, im.size() - at)));
       }
       return f;
     }},
    {"ZeroCheckWords",
     [](const Bytes& im) {
       return encode_load_file(im.data(), static_cast<std::uint16_t>(im.size()), 0, 1, 9,
                               CheckWords::kZero);
     }},
    {"RecordsOutOfOrder",
     [](const Bytes& im) {
       // Loads bytes 0 to 3, then the second half, then the stretch between them. Together the
       // pieces cover each byte once, so the order is the one thing that differs.
       std::size_t half = im.size() / 2;
       return plus(plus(record(0, im, 0, 4),
                        record(static_cast<std::uint16_t>(half), im, half, im.size() - half)),
                   record(4, im, 4, half - 4));
     }},
    {"OverlappingRecords",
     [](const Bytes& im) {
       Bytes changed = im;
       // The two records disagree on byte 40: the first has it inverted, the second, covering 30
       // to 49, has the image's own value.
       changed[40] ^= 0xFF;
       return plus(load_file(changed), record(30, im, 30, 20));
     }},
    {"AGapReadsAsZero",
     [](const Bytes& im) {
       return plus(record(0, im, 0, 100), record(110, im, 110, im.size() - 110));
     }},
    {"SeveralEndRecordsAndDataBehindThem",
     [](const Bytes& im) {
       return plus(plus(plus(end_record(1), record(0, im, 0, 50)), end_record(2)),
                   record(50, im, 50, im.size() - 50));
     }},
};

class RecordsTest : public testing::TestWithParam<RecordsCase> {};

TEST_P(RecordsTest, AssembleToTheWritersForm) {
  Bytes file = GetParam().records(table_image_bytes(two_files()));
  table_text printed = print_table_text(file, table_kind::kApplication);
  // None of these files is in the writer's form, so printing must say so in a note. It also means
  // that expect_round_trip compares with the writer's bytes and not with the file itself.
  EXPECT_FALSE(printed.notes.empty());
  expect_round_trip(file, table_kind::kApplication);
}

// Notes are not required here, because ZeroCheckWords with its end value of 9 is a form that a
// table of tables may have; its text then has to give back the file's own bytes.
TEST_P(RecordsTest, AssembleToTheWritersFormForATableOfTables) {
  Bytes file = GetParam().records(prefixes(31));
  expect_round_trip(file, table_kind::kTableOfTables);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordsTest, testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoundTrip, AGapIsNamedInANoteAndWrittenAsZero) {
  Bytes image = table_image_bytes(two_files());
  Bytes file = plus(record(0, image, 0, 100), record(110, image, 110, image.size() - 110));
  table_text printed = print_table_text(file, table_kind::kApplication);
  ASSERT_EQ(printed.notes.size(), 2u);
  EXPECT_NE(printed.notes[0].find("0x0064 to 0x006D"), std::string::npos) << printed.notes[0];
  EXPECT_EQ(printed.notes[0],
            "image bytes 0x0064 to 0x006D lie in no record of the file; they read as 0");
  // Bytes 100 to 109 are 0x0064 to 0x006D. They lie in file 1's entry at +74 to +83, away from its
  // list and count words, so zeros there leave the layout as it was.
  std::fill(image.begin() + 100, image.begin() + 110, 0);
  EXPECT_EQ(assemble_table_text(printed.text, table_kind::kApplication).file, load_file(image));
}

// A table of tables with zero check words and an end record exactly for a non-zero end
// value is a copy as QZTBLDEL writes it: its text says so and gives back its bytes. The
// same records in an application table, or with an end record of 0, are no tool's form.
TEST(RoundTrip, TheFormOfQZTBLDELsCopiesIsKeptForTablesOfTablesOnly) {
  Bytes image = prefixes(31);
  auto zero = [&](bool has_end, std::uint16_t end_value) {
    return encode_load_file(image.data(), static_cast<std::uint16_t>(image.size()), 0x0100,
                            has_end, end_value, CheckWords::kZero);
  };
  for (const Bytes& copy : {zero(true, 7), zero(false, 0)}) {
    table_text printed = print_table_text(copy, table_kind::kTableOfTables);
    EXPECT_TRUE(printed.notes.empty());
    EXPECT_NE(printed.text.find("\ncheck-words zero"), std::string::npos) << printed.text;
    expect_round_trip(copy, table_kind::kTableOfTables);
  }
  // Differs from the first copy above in the end value alone. The check-words line must then be
  // missing, so that assembling the text gives the ordinary form.
  table_text end_of_zero = print_table_text(zero(true, 0), table_kind::kTableOfTables);
  ASSERT_EQ(end_of_zero.notes.size(), 1u);
  EXPECT_NE(end_of_zero.notes[0].find("not as the tools write them"), std::string::npos);
  EXPECT_EQ(end_of_zero.text.find("check-words"), std::string::npos);
  Bytes application = table_image_bytes(two_files());
  table_text app = print_table_text(
      encode_load_file(application.data(), static_cast<std::uint16_t>(application.size()), 0, 1,
                       7, CheckWords::kZero),
      table_kind::kApplication);
  EXPECT_EQ(app.notes.size(), 1u);
  EXPECT_EQ(app.text.find("check-words"), std::string::npos);
}

// ---- What a change looks like in a diff --------------------------------------------

TEST(Diff, AnInstallLikeChangeShowsOnlyItsOwnLines) {
  // The install adds a member to block 1 and a new block 4, and moves file 2's second field from
  // block 3 to it. The image grows by 6 bytes, but the layout stays the usual one and prints no
  // offsets, so no other line changes.
  TableSpec after = two_files();
  after.blocks[0].push_back({3, 1, 1});
  after.blocks.push_back(Ref(3, 2));
  after.files[1][1] = Field(4);
  std::vector<std::string> old_lines =
      statements_of(print_table_text(table_file_bytes(two_files()), table_kind::kApplication).text);
  std::vector<std::string> new_lines =
      statements_of(print_table_text(table_file_bytes(after), table_kind::kApplication).text);
  // set_difference needs both ranges sorted. The order of lines is lost by this, so the test
  // compares which lines there are, repeated ones counted, and not where they stand.
  std::sort(old_lines.begin(), old_lines.end());
  std::sort(new_lines.begin(), new_lines.end());
  std::vector<std::string> gone, added;
  std::set_difference(old_lines.begin(), old_lines.end(), new_lines.begin(), new_lines.end(),
                      std::back_inserter(gone));
  std::set_difference(new_lines.begin(), new_lines.end(), old_lines.begin(), old_lines.end(),
                      std::back_inserter(added));
  EXPECT_EQ(gone, (std::vector<std::string>{"  field 2   bytes 21 21 21 21 21 21 21  block 3              # |!!!!!!!|",
                                            "end files 2 fields 5 blocks 3 members 4 raw 0"}));
  EXPECT_EQ(added, (std::vector<std::string>{"  field 2   bytes 21 21 21 21 21 21 21  block 4              # |!!!!!!!|",
                                             "  member table 3 file 1 field 1",
                                             "block 4 reference to table 3 block 2",
                                             "end files 2 fields 5 blocks 4 members 5 raw 0"}));
}

// ---- The kind a name suggests ------------------------------------------------------

TEST(KindForName, FollowsTheTableOfTablesName) {
  // The kind depends on the last part of the path, up to its first dot and without regard to case.
  // The name must match as a whole: one more letter before or behind it makes an application
  // table, and so does a directory that bears the name.
  const std::pair<const char*, table_kind> cases[] = {
      {"QZTABTAB.LD4", table_kind::kTableOfTables},
      {"/srv/qz/QZSYS/qztabtab.bak", table_kind::kTableOfTables},
      {"QZTABTAB", table_kind::kTableOfTables},
      {"QzTabTab.LD4.orig", table_kind::kTableOfTables},
      {"QZTABTABX", table_kind::kApplication},
      {"XQZTABTAB.LD4", table_kind::kApplication},
      {"QZPATABL.LD4", table_kind::kApplication},
      {"/x/QZTABTAB.LD4/QZPATABL.LD4", table_kind::kApplication},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(kind_for_name(path), kind) << path;
}

}  // namespace
}  // namespace qz::test
