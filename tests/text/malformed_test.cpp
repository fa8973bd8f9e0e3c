// Files the tools refuse are printed as far as they can be read and end with a line that
// says what is wrong; the text of such a file does not assemble. The in-memory reader
// behind the printer reads every file exactly as read_load_file does.
#include <gtest/gtest.h>

#include <random>

#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"
#include "tests/text/text_checks.h"

namespace qz::test {
namespace {

// Feeds damaged files to the printer, the assembler and two readers. Each MalformedCase pairs file
// bytes with the exact fault text; the parameterized tests print the file, look for the fault in
// its last line and expect the assembler to stop there. expect_read_alike loads the same bytes
// through the DOS services and in memory and compares the results, for the listed cases and for up
// to 600 generated files. The offsets in the cases rest on two_files(): its image is 261 bytes, so
// its single record takes 4 + 261 + 2 = 267 bytes in the file.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

Bytes changed(void (*change)(table_file&)) {
  table_file t = build_table(two_files());
  change(t);
  return table_file_bytes(t);
}

// fault is compared in full, while each entry of shown needs only to begin a line other than the
// first, since it is searched for with a newline before it.
struct MalformedCase {
  const char* name;
  Bytes file;
  std::string fault;
  std::vector<std::string> shown;  // lines the text holds before its error line
};

// Defined ahead of the case arrays because their initializers copy it, and objects at namespace
// scope in one file are initialized in order of definition.
const Bytes kFile = table_file_bytes(two_files());

// Damage to the record framing. Cutting kFile at 100 leaves 100 - 4 = 96 data bytes of 261; at 265
// the data is whole but the check word is gone, and at 266 one of its two bytes remains. In the
// last case 16 bytes from 0xFFF0 end at 0x10000, one more than an address word can hold, and that
// already counts as a fault.
const MalformedCase kLoadFaults[] = {
    {"OneByteIntoALengthWord",
     plus(kFile, {5}),
     "not in load format: the file ends one byte into the length word of the record at file offset "
     "267",
     {"block 2 reference to table 2 block 4"}},
    {"EndsWhereAnAddressWordShouldBe",
     plus(kFile, {5, 0}),
     "not in load format: the file ends where the address word of the record at file offset 267 "
     "should be",
     {}},
    {"EndsInsideAnAddressWord",
     plus(kFile, {5, 0, 1}),
     "not in load format: the file ends inside the address word of the record at file offset 267",
     {}},
    {"EndsInsideTheData",
     cut(kFile, 100),
     "not in load format: the file ends inside the data of the record at file offset 0 (96 of 261 "
     "bytes)",
     {"base none"}},
    {"EndsWhereTheCheckWordShouldBe",
     cut(kFile, 265),
     "not in load format: the file ends where the check word of the record at file offset 0 should "
     "be",
     {"name \"ALPHA\"", "block 3"}},
    {"EndsInsideTheCheckWord",
     cut(kFile, 266),
     "not in load format: the file ends inside the check word of the record at file offset 0",
     {}},
    {"ARecordBelowTheFirst",
     plus(load_file(table_image_bytes(two_files()), 0x100), load_file({1, 2}, 0x80)),
     "not in load format: the data of the record at file offset 267 lies below the first data "
     "record "
     "(address 0x0080, base 0x0100)",
     {"base 0x0100"}},
    {"ARecordBeyondTheImage",
     plus(kFile, load_file({1}, 16384)),
     "not in load format: the data of the record at file offset 267 does not fit in the 16384-byte "
     "image",
     {}},
    {"ARecordPastAddressFFFF",
     load_file(Bytes(16, 0), 0xFFF0),
     "not in load format: the data of the record at file offset 0 runs past address 0xFFFF",
     {"base none"}},
};

// These files load, but the table in them is not well-formed. Five fields in file 2 would end at
// 230 + 5 * 8 = 270, beyond 261: field 3 at 246 is still printed, from bytes of the block area,
// while field 4 would need byte 261. A block area at 247 has 14 bytes, four entries of 3 and two
// bytes left over at 0x0103. Clearing bit 7 of byte 258 removes the closing flag of the last
// entry.
const MalformedCase kTableFaults[] = {
    {"NotAtAddressZero",
     load_file(table_image_bytes(two_files()), 0x100),
     "not a well-formed application table: the first data record does not start at address 0",
     {"base 0x0100", "raw 0x0000 41 4C 50 48 41"}},
    {"NoDataRecords",
     {},
     "not a well-formed application table: the first data record does not start at address 0",
     {"base none"}},
    {"EndsInsideItsHeader",
     load_file(cut(table_image_bytes(two_files()), 20)),
     "not a well-formed application table: the table ends inside its header",
     {"raw 0x0000 41 4C 50 48 41"}},
    {"FileDirectoryPastTheEnd",
     changed([](table_file& t) { set_word(t, 20, 5); }),
     "not a well-formed application table: the file directory ends beyond the end of the table",
     {"  list-at 0x00CE", "file 2", "# files 3 to 5 lie beyond the end of the table", "blocks"}},
    {"FieldListPastTheEnd",
     changed([](table_file& t) { set_word(t, 116 + 10, 5); }),
     "not a well-formed application table: a file's field list ends beyond the end of the table",
     {"  field 3   bytes 01 01 01 01 02 01 C2  block 3",
      "  # fields 4 to 5 lie beyond the end of the table"}},
    {"BlockAreaInsideTheHeader",
     changed([](table_file& t) { set_word(t, 22, 20); }),
     "not a well-formed application table: the block area does not start within the table",
     {"# the block area would begin at 0x0014, outside the table"}},
    {"BlockAreaPastTheEnd",
     changed([](table_file& t) { set_word(t, 22, 300); }),
     "not a well-formed application table: the block area does not start within the table",
     {"# the block area would begin at 0x012C, outside the table", "raw 0x00F6"}},
    {"BlockAreaOfPartEntries",
     changed([](table_file& t) { set_word(t, 22, 247); }),
     "not a well-formed application table: the block area is not made of whole entries",
     {"blocks at 0x00F7", "raw 0x0103 02 02"}},
    {"LastBlockWithoutItsClosingEntry",
     changed([](table_file& t) { t.image[258] &= 0x7F; }),
     "not a well-formed application table: the last block of the block area has no closing entry",
     {"block 3", "  # block 3 has no closing entry"}},
};

class MalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, PrintsAsFarAsReadableThenWhatIsWrong) {
  const MalformedCase& c = GetParam();
  table_text printed = print_table_text(c.file, table_kind::kApplication);
  EXPECT_EQ(printed.fault, c.fault);
  std::string last = "error: " + c.fault + "\n";
  // Stops here if the text is shorter than the error line, because the unsigned subtraction below
  // would wrap and substr would throw.
  ASSERT_GE(printed.text.size(), last.size());
  EXPECT_EQ(printed.text.substr(printed.text.size() - last.size()), last) << printed.text;
  for (const std::string& s : c.shown)
    EXPECT_NE(printed.text.find("\n" + s), std::string::npos) << s << "\n" << printed.text;

  table_assembly assembled = assemble_table_text(printed.text, table_kind::kApplication);
  EXPECT_TRUE(assembled.file.empty());
  // The text ends in a newline, so the count of newlines is also the number of its last line, the
  // error line, where the assembler must stop.
  EXPECT_EQ(assembled.line,
            static_cast<int>(std::count(printed.text.begin(), printed.text.end(), '\n')));
  EXPECT_NE(assembled.error.find("error line"), std::string::npos) << assembled.error;
}

TEST_P(MalformedTest, LoadFaultsStopATableOfTablesToo) {
  table_text printed = print_table_text(GetParam().file, table_kind::kTableOfTables);
  // rfind with position 0 tests for a prefix. Faults of the application table do not apply to a
  // table of tables, so those files must print without one.
  bool load_fault = GetParam().fault.rfind("not in load format", 0) == 0;
  EXPECT_EQ(printed.fault, load_fault ? GetParam().fault : "");
}

INSTANTIATE_TEST_SUITE_P(LoadFormat, MalformedTest, testing::ValuesIn(kLoadFaults),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(ApplicationTable, MalformedTest, testing::ValuesIn(kTableFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The library's reader, through the DOS services, over a file in a temporary drive C.
void expect_read_alike(const TempDir& dir, const Bytes& file) {
  dir.write("F", file);
  DriveEnv env;
  env.set_drive('C', dir.path());
  Dos dos(env);
  int h = dos.open("C:\\F", OpenMode::kRead);
  ASSERT_GE(h, 0);
  table_file lib;
  LoadResult result =
      read_load_file(dos, h, lib.image, lib.base, lib.top, lib.has_end, lib.end_value);
  dos.close(h);
  loaded_table mine = load_table_bytes(file);
  // A failed ASSERT leaves only this helper, not the calling loop. When both readers refuse the
  // file, the remaining fields are not compared.
  ASSERT_EQ(mine.result, result);
  if (result != kLoadRead) return;
  EXPECT_EQ(mine.t.base, lib.base);
  EXPECT_EQ(mine.t.top, lib.top);
  EXPECT_EQ(mine.t.has_end, lib.has_end);
  if (lib.has_end) {
    EXPECT_EQ(mine.t.end_value, lib.end_value);
  }
  EXPECT_TRUE(mine.t.image == lib.image);
}

TEST(Reader, ReadsEveryMalformedFileAsTheLibraryDoes) {
  TempDir dir;
  for (const auto* cases : {&kLoadFaults, &kTableFaults}) {
    for (const MalformedCase& c : *cases) {
      SCOPED_TRACE(c.name);
      expect_read_alike(dir, c.file);
    }
  }
}

// Cuts, changed bytes and appended bytes of tables and tables of tables: whatever the
// reader makes of them, it makes the same as the library, and every file that loads
// round-trips.
TEST(Reader, GeneratedFilesReadAsTheLibraryReadsThemAndLoadableOnesRoundTrip) {
  TempDir dir;
  std::mt19937 rng(1536);
  auto pick = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  // Used in turn, 150 times each if nothing fails. The last one starts at base 0x40 and has a gap
  // between its records, from 0x47 to 0x5F. None is empty, which the pick up to file.size() - 1
  // below relies on.
  const Bytes seeds[] = {kFile, table_file_bytes(two_files(), true, 0x1234),
                         table_of_tables_file({"PA", "  ", "CD"}),
                         plus(load_file({1, 2, 3, 4, 5, 6, 7}, 0x40), load_file({9, 9}, 0x60))};
  for (int i = 0; i < 600; ++i) {
    Bytes file = seeds[i % 4];
    switch (pick(0, 3)) {
      case 0:
        file.resize(pick(0, file.size()));
        break;
      case 1:
        for (std::size_t k = pick(1, 4); k > 0; --k)
          file[pick(0, file.size() - 1)] = static_cast<std::uint8_t>(pick(0, 255));
        break;
      case 2:
        for (std::size_t k = pick(1, 12); k > 0; --k)
          file.push_back(static_cast<std::uint8_t>(pick(0, 255)));
        break;
      default:
        for (std::size_t k = 0; k < 4 && k < file.size(); ++k)
          file[k] = static_cast<std::uint8_t>(pick(0, 255));
        break;
    }
    SCOPED_TRACE("file " + std::to_string(i));
    expect_read_alike(dir, file);
    // Both kinds are tried because bytes that are no application table may still load as a table
    // of tables; a file with a fault has no text that assembles and is left out.
    for (table_kind kind : {table_kind::kApplication, table_kind::kTableOfTables}) {
      if (print_table_text(file, kind).fault.empty()) expect_round_trip(file, kind);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qz::test
