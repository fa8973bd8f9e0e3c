// Texts written by hand: what they may leave out, and every kind of mistake, each
// refused with its line and what was expected there.
#include <gtest/gtest.h>

#include "tests/support/table_builder.h"
#include "text/table_text.h"
#include "tests/text/text_checks.h"

namespace qz::test {
namespace {

// The text uses what a writer by hand may do: comments, a hex number, table-number before
// end-record, no-add before block, fields without bytes and an end line without members and raw.
// The checks look at the loaded table, so a wrong default shows up in the part it belongs to.
TEST(HandWritten, AMinimalTextGivesTheTableItDescribes) {
  const char* text =
      "# a fixture\n"
      "name \"ALPHA\"          # blank-padded to 20 characters\n"
      "table-number 0x1\n"
      "end-record none\n"
      "file 1\n"
      "  field 1 block 1\n"
      "  field 2 no-add block none\n"
      "blocks\n"
      "block 1\n"
      "  member table 1 file 1 field 1 aux\n"
      "block 2 reference to table 2 block 4\n"
      "end files 1 fields 2 blocks 2\n";
  table_assembly a = assemble_table_text(text, table_kind::kApplication);
  // Stops here on an error, because the file would be empty and the checks below would say nothing
  // about the text.
  ASSERT_EQ(a.error, "");
  loaded_table l = load_table_bytes(a.file);
  ASSERT_EQ(l.result, kLoadRead);
  ASSERT_EQ(table_format_fault(l.t), nullptr);
  // The name field has no terminator, so its length is passed. ALPHA must be followed by 15
  // blanks, the padding used when the text names none.
  EXPECT_EQ(std::string(table_name(l.t.image), 20), "ALPHA               ");
  EXPECT_EQ(table_number(l.t.image), 1);
  EXPECT_EQ(file_count(l.t.image), 1);
  // The block byte holds the number in its low seven bits and no-add above them. Field 1 gives a
  // plain 1; field 2 says block none, which is number 0, so its byte is the no-add bit alone.
  EXPECT_EQ(block_byte_of(l.t, 1, 1), 1);
  EXPECT_EQ(block_byte_of(l.t, 1, 2), kNoAddBit);
  // Compares flags as well: the member's fourth value is aux, and the second block must be read as
  // a reference and not as a block with one member.
  EXPECT_EQ(blocks_of(l.t), (std::vector<BlockSpec>{{{1, 1, 1, true}}, Ref(2, 4)}));
  EXPECT_EQ(l.t.has_end, 0);
}

// Checks spellings in pairs: a plain text and a variant must assemble to identical files.
// Comparing two results keeps the test free of byte offsets, and the two checks at the end compare
// with known bytes instead.
TEST(HandWritten, LineEndsCountsAndKindsThatAreAccepted) {
  // Every text ends with its end line; these count one file and one field, or nothing.
  // Each holds the statements that every text of an application table has.
  const std::string head = "name \"A\"\ntable-number 1\nend-record none\n";
  const std::string one = "blocks\nend files 1 fields 1 blocks 0\n";
  // Leaves out the name statement, which the pairs about names put in front. It closes the table
  // with blocks, so the end line can follow directly.
  const std::string needed = "table-number 1\nend-record none\nblocks\n";
  const std::string none = needed + "end files 0 fields 0 blocks 0\n";
  const std::string file = head + "file 1\n field 1\n" + one;
  std::string crlf;
  // Each line feed gets a carriage return in front, and other characters are copied, so the
  // variant differs in its line ends alone.
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The second variant has a byte order mark in front and lacks the final line feed. In the one
  // with blocks at, 0x007C is 26 + 90 + 8 = 124, the place the area has anyway behind one file and
  // one field. A # inside quotes belongs to the name. Nineteen characters and an escaped NUL fill
  // the 20 bytes just as the same nineteen with nul-padded do.
  const std::pair<std::string, std::string> same[] = {
      {file, crlf},
      {file, "\xEF\xBB\xBF" + file.substr(0, file.size() - 1)},
      {file, head + "file-count 1\nfile 1\n field-count 1\n field 1 block 0\n" + one},
      {file, "kind application-table\nbase 0\ncheck-words computed\n" + head +
                 "file 1\n field 1\nblocks at 0x007C\nend files 1 fields 1 blocks 0\n"},
      {file, head + "file 1\n field 1\nblocks\nend files 1 fields 1 blocks 0 members 0 raw 0\n"},
      {"name \"#1\"\n" + none, "name \"#1\" # not part of the name\n" + none},
      {"name \"A\"\n" + none, "name \"A\" blank-padded\n" + none},
      {"name \"ABCDEFGHIJKLMNOPQRS\\x00\"\n" + none,
       "name \"ABCDEFGHIJKLMNOPQRS\" nul-padded\n" + none},
      {"name \"A\"\n" + none, "name \"A\"\n" + needed + "end   files 0 fields 0x0 blocks 0   # whole\n"},
  };
  for (const auto& [plain, other] : same) {
    SCOPED_TRACE(other);
    table_assembly a = assemble_table_text(plain, table_kind::kApplication);
    // The variant is assembled with the kind forced, so the one that states its kind also shows
    // that a statement agreeing with the forced kind is accepted.
    table_assembly b = assemble_table_text(other, table_kind::kApplication, true);
    EXPECT_EQ(a.error, "");
    EXPECT_EQ(b.error, "") << b.line;
    // Without the two error checks above, a pair that failed on both sides would pass here, as
    // both files would be empty.
    EXPECT_EQ(a.file, b.file);
  }
  // A free slot is stored as two blanks, and carried bytes that are left out become four zeros, so
  // the 2 slots make 12 bytes.
  EXPECT_EQ(assemble_table_text(
                "base 0\nend-record none\nslot 1 \"PA\" 01 02 03 04\nslot 2 free\nend slots 2\n",
                table_kind::kTableOfTables)
                .file,
            load_file({'P', 'A', 1, 2, 3, 4, ' ', ' ', 0, 0, 0, 0}));
  // The text's own kind statement wins over the kind passed in, because it is not forced. The
  // forced counterpart is the KindAgainstTheSwitch case below.
  EXPECT_EQ(assemble_table_text(
                "kind table-of-tables\nbase 0\nend-record none\nslot 1 free\nend slots 1 rest 0\n",
                table_kind::kApplication)
                .file,
            load_file({' ', ' ', 0, 0, 0, 0}));
}

// A case holds just the statements its mistake needs, not a whole table. That works because
// mistakes within statements are reported before statements are found missing or counts compared.
struct MistakeCase {
  const char* name;
  std::string text;
  // Counted from 1. When something is absent, it is the line where that is noticed: NoName has two
  // lines and expects 3, the end line that the test appends, while EmptyText expects 1.
  int line;
  // Searched for anywhere in the message, so a case may leave out the ending that other cases
  // already spell out.
  std::string expected;  // part of the message
  table_kind kind = table_kind::kApplication;
  // Turns a kind statement that contradicts the kind above into an error. Without it the statement
  // would decide, and the text would be read as the other kind.
  bool forced = false;
  // Most texts get the end line that every whole text has, with counts of 0: the
  // counts are compared only once everything else has passed.
  bool add_end = true;
};

// Puts head once in front of n copies of line. With an empty head it makes runs of bytes: 8 copies
// are +0 to +7 of a file entry and 78 copies are +12 to +89, which skips the list word and the
// count at +8 to +11.
std::string many(const std::string& head, const std::string& line, int n) {
  std::string s = head;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// The 2730 slots that fill 16380 bytes of the image.
std::string all_slots() {
  std::string s;
  for (int k = 1; k <= 2730; ++k) s += "slot " + std::to_string(k) + " free\n";
  return s;
}

constexpr table_kind kTot = table_kind::kTableOfTables;

const MistakeCase kMistakes[] = {
    // Statements and their order.
    {"EmptyText", "", 1, "expected the statements of a table, found none",
     table_kind::kApplication, false, false},
    {"OnlyComments", "# nothing\n\n   # here\n", 3,
     "expected the statements of a table, found none", table_kind::kApplication, false, false},
    {"UnknownStatement", "colour red\n", 1, "expected a statement (kind, base, end-record, name"},
    {"UnknownStatementInATableOfTables", "colour red\n", 1,
     "expected a statement (kind, base, end-record, slot, rest, check-words, end), found \"colour\"",
     kTot},
    {"ControlBytesInAWord", "\x7F\x01name\n", 1, "found \"\\x7F\\x01name\""},
    {"QuotedStatement", "\"name\"\n", 1, "expected a statement, found a quoted text"},
    {"SlotInAnApplicationTable", "file 1\nslot 1 free\n", 2,
     "found \"slot\", which belongs to a table of tables"},
    {"FileInATableOfTables", "file 1\n", 1, "found \"file\", which belongs to an application table",
     kTot},
    {"UnknownKind", "kind table\n", 1,
     "expected application-table or table-of-tables, found \"table\""},
    {"KindTwice", "kind application-table\nkind application-table\n", 2,
     "one kind statement only (the first is on line 1)"},
    {"KindAgainstTheSwitch", "kind table-of-tables\n", 1,
     "expected kind application-table, as the switch asks, found table-of-tables",
     table_kind::kApplication, true},
    {"NameTwice", "name \"A\"\nname \"B\"\n", 2,
     "one name statement only (the first is on line 1)"},
    {"BlocksTwice", "blocks\nblocks\n", 2, "one blocks statement, before the first block"},
    {"BlocksAfterABlock", "block 1\n member table 1 file 1 field 1\nblocks\n", 3,
     "one blocks statement, before the first block"},
    {"RestTwice", "rest 01\nrest 02\n", 2, "one rest statement only", kTot},
    {"WordsAfterTheStatement", "table-number 1 2\n", 1,
     "expected the end of the line, found \"2\""},
    {"ErrorLineOfAMalformedFile", "name \"A\"\nerror: not in load format: ...\n", 2,
     "found the error line of a malformed file"},
    // Numbering.
    {"FilesOutOfOrder", "file 2\n", 1,
     "expected file 1 (files are numbered in order from 1), found file 2"},
    {"FieldsOutOfOrder", "file 1\n field 1\n field 3\n", 3,
     "expected field 2 (fields are numbered in order from 1)"},
    {"BlocksOutOfOrder", "block 2\n", 1,
     "expected block 1 (blocks are numbered in order from 1), found block 2"},
    {"SlotsOutOfOrder", "slot 1 free\nslot 1 free\n", 2,
     "expected slot 2 (slots are numbered in order from 1)", kTot},
    // Parts out of place.
    {"FieldBeforeAnyFile", "field 1\n", 1, "expected a file statement before field"},
    {"FileAfterTheBlocks", "blocks\nfile 1\n", 2,
     "expected the files before the blocks, which begin on line 1"},
    {"FieldAfterTheBlocks", "file 1\nblock 1\n member table 1 file 1 field 1\n field 1\n", 4,
     "expected field within a file, before the blocks, which begin on line 2"},
    {"MemberBeforeAnyBlock", "member table 1 file 1 field 1\n", 1,
     "expected a block statement before member"},
    {"MemberOfAReferenceBlock",
     "block 1 reference to table 2 block 4\n member table 1 file 1 field 1\n", 2,
     "expected no members in block 1, a reference block (line 1)"},
    {"BlockWithoutMembers", "block 1\nblock 2 reference to table 2 block 4\n", 1,
     "expected at least one member in the block"},
    {"SlotAfterTheRest", "slot 1 free\nrest 01\nslot 2 free\n", 3,
     "expected the slots before rest, which is on line 2", kTot},
    // Words and values.
    {"UnclosedQuote", "name \"ALPHA\n", 1, "expected the closing \" of a quoted text"},
    {"UnknownEscape", "name \"A\\qB\"\n", 1,
     "expected \\\", \\\\ or \\x with two hex digits after a backslash"},
    {"NameTooLong", "name \"ABCDEFGHIJKLMNOPQRSTU\"\n", 1,
     "expected a name of at most 20 characters, found 21"},
    {"UnknownNamePadding", "name \"A\" zero-padded\n", 1,
     "expected nul-padded, blank-padded or the end of the line, found \"zero-padded\""},
    {"NameNotQuoted", "name ALPHA\n", 1, "expected a quoted text, found \"ALPHA\""},
    {"NotANumber", "table-number one\n", 1,
     "expected a table number from 0 to 65535, found \"one\""},
    {"TableNumberBeyondAWord", "table-number 65536\n", 1,
     "expected a table number from 0 to 65535, found \"65536\""},
    {"BaseBeyondAWord", "base 0x10000\n", 1,
     "expected a load address from 0 to 65535, or none, found \"0x10000\""},
    {"EndValueNotANumber", "end-record maybe\n", 1,
     "expected an end value from 0 to 65535, or none, found \"maybe\""},
    {"ByteOfThreeDigits", "raw 0x0000 A00\n", 1,
     "expected a byte as two hex digits, found \"A00\""},
    {"ByteNotHex", "file 1\n field 1 bytes 01 02 03 04 05 06 G7\n", 2,
     "expected a byte as two hex digits, found \"G7\""},
    {"TooFewFieldBytes", "file 1\n field 1 bytes 01 02\n", 2, "expected 7 bytes, found 2"},
    {"UnknownFieldWord", "file 1\n field 1 blocks 3\n", 2,
     "expected block, no-add, bytes or the end of the line, found \"blocks\""},
    {"BlockNumberBeyondSevenBits", "file 1\n field 1 block 128\n", 2,
     "expected a block number from 0 to 127, or none, found \"128\""},
    {"EntryBytesOverTheListWord", "file 1\n bytes +6 01 02 03\n", 2,
     "expected bytes within +0 to +7 or +12 to +89 of the file entry, found +6 to +8"},
    {"EntryBytesPastTheEntry", "file 1\n bytes +90 01\n", 2,
     "expected an offset in the file entry from +0 to +89, found \"+90\""},
    {"EntryOffsetWithoutPlus", "file 1\n bytes 12 01\n", 2,
     "expected an offset in the file entry from +0 to +89, found \"12\""},
    {"MemberTableBeyondFiveBits", "block 1\n member table 32 file 1 field 1\n", 2,
     "expected a table number from 0 to 31, found \"32\""},
    {"MemberWithoutItsField", "block 1\n member table 1 file 1\n", 2,
     "expected \"field\", found the end of the line"},
    {"UnknownEntryFlag", "block 1\n member table 1 file 1 field 1 last\n", 2,
     "expected aux, bit5 or the end of the line, found \"last\""},
    {"ReferenceWithoutTo", "block 1 reference table 2 block 4\n", 1,
     "expected \"to\", found \"table\""},
    {"BlockAreaBeyondTheImage", "blocks at 0x4001\n", 1,
     "expected a block area offset from 26 to 16384, found \"0x4001\""},
    {"PrefixOfOneCharacter", "slot 1 \"A\"\n", 1,
     "expected a prefix of two characters in quotes, or free", kTot},
    {"ThreeCarriedBytes", "slot 1 free 01 02 03\n", 1, "expected 4 carried bytes, found 3", kTot},
    {"RestOfSixBytes", "rest 01 02 03 04 05 06\n", 1, "expected the end of the line, found \"06\"",
     kTot},
    // A file's bytes lines: once one is given, they give the entry once, in order.
    {"EntryBytesWithAGap", "file 1\n bytes +0 01\n bytes +2 03\n", 3,
     "expected bytes +1 next in file 1's entry, found +2: a bytes line may be missing (a file's "
     "bytes lines give +0 to +7 and +12 to +89, each byte once, in order)"},
    {"EntryBytesOverlapping", "file 1\n bytes +0 01 02\n bytes +1 03\n", 3,
     "expected bytes +2 next in file 1's entry, found +1, which line 2 gives already"},
    {"EntryBytesNotFromTheStart", "file 1\n field 1\n bytes +12 01\n", 3,
     "expected bytes +0 next in file 1's entry, found +12"},
    {"EntryBytesAcrossTheListWords", "file 1\n bytes +0 " + many("", "01 ", 8) + "\n bytes +8 01\n",
     3, "expected bytes within +0 to +7 or +12 to +89 of the file entry, found +8 to +8"},
    {"EntryBytesEndingShort", "file 1\n bytes +0 " + many("", "01 ", 8) + "\n field 1\n", 2,
     "expected bytes +12 next in file 1's entry, found no more: a bytes line may be missing"},
    {"EntryBytesAfterAWholeEntry",
     "file 1\n bytes +0 " + many("", "01 ", 8) + "\n bytes +12 " + many("", "02 ", 78) +
         "\n bytes +76 02\n",
     4,
     "expected no more bytes in file 1, whose entry line 3 completes, found +76: a file line may "
     "be missing, or the bytes are given twice"},
    {"EntryBytesOfTheFileBefore",
     "file 1\n bytes +0 " + many("", "01 ", 8) + "\n bytes +12 " + many("", "02 ", 78) +
         "\n field 1\n bytes +0 03\n",
     5, "expected no more bytes in file 1, whose entry line 3 completes, found +0"},
    // Counts.
    {"FieldCountNotTheFieldsListed", "file 1\n field-count 2\n field 1\n", 2,
     "expected field-count 1 (the fields listed) or a negative count, found 2"},
    {"NegativeFieldCountWithFields", "file 1\n field-count -1\n field 1\n", 2,
     "expected no fields with a negative field-count, found one on line 3"},
    {"FileCountNotTheFilesListed", "file-count 2\nfile 1\n", 1,
     "expected file-count 1 (the files listed) or a negative count, found 2"},
    {"NegativeFileCountWithFiles", "file-count -1\nfile 1\n", 1,
     "expected no files with a negative file-count, found one on line 2"},
    // Layout.
    {"DirectoryPastTheEnd", "file 1\nblocks at 26\n", 1,
     "expected file 1's entry (0x001A to 0x0073) within the table, which ends at 0x001A"},
    {"FieldListPastTheEnd", "file 1\n list-at 0x0200\n field 1\nblocks at 0x0074\n", 2,
     "expected file 1's field list (0x0200 to 0x0207) within the table, which ends at 0x0074"},
    {"RawPastTheEnd", "raw 0x0100 01\n", 1,
     "expected the raw bytes (0x0100 to 0x0100) within the table, which ends at 0x001A"},
    {"TwoStatementsDisagree", "name \"ALPHA\"\nraw 0x0000 42\n", 2,
     "expected the raw bytes to agree with the name on line 1, which gives byte 0x0000 as 41, not "
     "42"},
    {"RawAgainstAWordTheTextImplies", "raw 0x0014 05\n", 1,
     "expected the raw bytes to agree with the file count, which gives byte 0x0014 as 00, not 05"},
    {"OverlappingFieldListsDisagree",
     "file 1\n field 1 block 1\nfile 2\n list-at 0x00CE\n field 1 block 2\n", 5,
     "expected field 1 of file 2's block byte to agree with field 1 of file 1's block byte on line "
     "2"},
    {"ApplicationTableTooLarge", many("block 1\n", " member table 1 file 1 field 1\n", 5500), 5454,
     "expected the table to fit in the 16384-byte image, but this entry passes its end"},
    {"TableOfTablesTooLarge", all_slots() + "rest 01 02 03 04 05\n", 2731,
     "expected a table that fits in the 16384-byte image, found 16385 bytes", kTot},
    // The statements whose loss would change the table unseen: the end line checks
    // that they are there, once everything else has passed.
    {"NoName", "table-number 1\nend-record none\n", 3,
     "expected a name statement, which the text of every application table holds: a line may "
     "be missing"},
    {"NoTableNumber", "name \"A\"\nend-record none\n", 3, "expected a table-number statement"},
    {"NoEndRecord", "name \"A\"\ntable-number 1\n", 3,
     "expected an end-record statement, which the text of every application table holds"},
    {"NoBaseOfATableOfTables", "end-record none\n", 2,
     "expected a base statement, which the text of every table of tables holds", kTot},
    {"NoEndRecordOfATableOfTables", "base 0\n", 2, "expected an end-record statement", kTot},
    // Load facts.
    {"BaseNotZero", "base 0x0100\n", 1,
     "expected base 0x0000: an application table loads at address 0"},
    {"BaseNoneForAnApplicationTable", "base none\n", 1,
     "expected base 0x0000: an application table loads at address 0"},
    {"NoBaseForSlots", "base none\nslot 1 free\n", 1,
     "expected a load address after base: the table has slots", kTot},
    {"BaseTooHighForTheSlots", "base 0xFFF0\nslot 1 free\nslot 2 free\nslot 3 free\n", 1,
     "expected a base of at most 0xFFED, so that the table's 18 bytes end by address 0xFFFF", kTot},
    {"CheckWordsUnknown", "check-words none\n", 1, "expected zero or computed, found \"none\""},
    {"CheckWordsTwice", "check-words zero\ncheck-words zero\n", 2,
     "one check-words statement only (the first is on line 1)", kTot},
    // The end line: a text that stops before it is told as cut, whatever its last line.
    {"NoEndLine", "file 1\n field 1\n", 2,
     "expected the end line (\"end files N fields N blocks N members N raw N\") as the last "
     "statement, found "
     "the end of the text: it may have been cut short",
     table_kind::kApplication, false, false},
    {"NoEndLineBehindComments", "file 1\n field 1\n\n# more\n", 4,
     "expected the end line (\"end files N fields N blocks N members N raw N\")",
     table_kind::kApplication, false,
     false},
    {"NoEndLineOfATableOfTables", "slot 1 free\n", 1,
     "expected the end line (\"end slots N rest N\") as the last statement", kTot, false, false},
    {"CutInsideAQuotedText", "file 1\nname \"ALP", 2, "it may have been cut short",
     table_kind::kApplication, false, false},
    {"CutInsideAStatement", "file 1\n field 1 bytes 01 02", 2, "it may have been cut short",
     table_kind::kApplication, false, false},
    {"ErrorLineWithoutAnEndLine", "name \"A\"\nerror: not in load format: ...\n", 2,
     "found the error line of a malformed file", table_kind::kApplication, false, false},
    {"StatementAfterTheEnd", "end files 0 fields 0 blocks 0\nraw 0x0000 01\n", 2,
     "expected nothing after the end line (line 1), found \"raw\"", table_kind::kApplication,
     false, false},
    {"TwoEndLines", "end files 0 fields 0 blocks 0\n\nend files 0 fields 0 blocks 0\n", 3,
     "expected nothing after the end line (line 1), found \"end\"", table_kind::kApplication,
     false, false},
    {"FaultyLineAfterTheEnd", "end files 0 fields 0 blocks 0\nname \"A\n", 2,
     "expected nothing after the end line (line 1)", table_kind::kApplication, false, false},
    {"EndLineWithoutCounts", "name \"A\"\nend\n", 2,
     "expected \"files\", found the end of the line", table_kind::kApplication, false, false},
    {"EndLineCutInside", "file 1\nend files 1 fields 0 blo\n", 2,
     "expected \"blocks\", found \"blo\"", table_kind::kApplication, false, false},
    {"EndLineOfTheOtherKind", "slot 1 free\nend files 0 fields 0 blocks 0\n", 2,
     "expected \"slots\", found \"files\"", kTot, false, false},
    {"EndLineWithMore", "end slots 0 1\n", 1, "expected \"rest\" or the end of the line, found \"1\"",
     kTot, false, false},
    {"EndLineWithMoreThanItsCounts", "end slots 0 rest 0 1\n", 1,
     "expected the end of the line, found \"1\"", kTot, false, false},
    // Its counts against what the text lists, once everything else has passed.
    {"AFileMissing", "file 1\nfile 2\nend files 3 fields 0 blocks 0\n", 3,
     "expected 3 files, as the end line counts, found 2: lines may be missing, or the end line "
     "was not changed with the text",
     table_kind::kApplication, false, false},
    {"AFieldMissing", "file 1\n field 1\nfile 2\nend files 2 fields 2 blocks 0\n", 4,
     "expected 2 fields, as the end line counts, found 1", table_kind::kApplication, false, false},
    {"AFieldMore", "file 1\n field 1\n field 2\nend files 1 fields 1 blocks 0\n", 4,
     "expected 1 field, as the end line counts, found 2", table_kind::kApplication, false, false},
    {"ABlockMissing",
     "block 1\n member table 1 file 1 field 1\nend files 0 fields 0 blocks 2\n", 3,
     "expected 2 blocks, as the end line counts, found 1", table_kind::kApplication, false, false},
    {"AMemberMissing",
     "block 1\n member table 1 file 1 field 1\nend files 0 fields 0 blocks 1 members 2 raw 0\n", 3,
     "expected 2 members, as the end line counts, found 1", table_kind::kApplication, false, false},
    {"ARawLineMore", "raw 0x0000 41\nend files 0 fields 0 blocks 0 members 0 raw 0\n", 2,
     "expected 0 raw lines, as the end line counts, found 1", table_kind::kApplication, false,
     false},
    {"ARestLineMissing", "slot 1 free\nend slots 1 rest 1\n", 2,
     "expected 1 rest line, as the end line counts, found 0", kTot, false, false},
    {"EndLineWithMembersAlone", "end files 0 fields 0 blocks 0 members 0\n", 1,
     "expected \"raw\", found the end of the line", table_kind::kApplication, false, false},
    {"EndLineWithAnotherCount", "end files 0 fields 0 blocks 0 lines 2\n", 1,
     "expected \"members\" or the end of the line, found \"lines\"", table_kind::kApplication,
     false, false},
    {"ASlotMissing", "slot 1 free\nslot 2 free\nend slots 3\n", 3,
     "expected 3 slots, as the end line counts, found 2", kTot, false, false},
};

class MistakeTest : public testing::TestWithParam<MistakeCase> {};

// Checks three things about a mistake: no file comes out, the line is the one to look at, and the
// message says what was expected. A right message with a wrong line fails too.
TEST_P(MistakeTest, IsRefusedWithItsLineAndWhatWasExpected) {
  const MistakeCase& c = GetParam();
  std::string text = c.text;
  // The appended end line counts nothing, even when the text has files or slots. That does no
  // harm, since the counts are compared last and the mistake of the case is met before them. Cases
  // about the end line, or about a text that stops early, switch it off and write their own
  // ending.
  if (c.add_end)
    text += c.kind == kTot ? "end slots 0\n" : "end files 0 fields 0 blocks 0\n";
  table_assembly a = assemble_table_text(text, c.kind, c.forced);
  // A caller that looks at the file alone must not find a partly assembled one.
  EXPECT_TRUE(a.file.empty());
  // The message is added to the output because a wrong line often means that another mistake was
  // met first.
  EXPECT_EQ(a.line, c.line) << a.error;
  EXPECT_NE(a.error.find(c.expected), std::string::npos) << a.error;
}

INSTANTIATE_TEST_SUITE_P(Texts, MistakeTest, testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole texts of tables the tools would refuse ----------------------------------

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// Keeps refusal apart from error. An error means that the text describes no table, and no file
// comes out; a refusal means that the file was assembled but the tools would not take it or would
// misread it. Both carry a line, in separate members.
TEST_P(RefusalTest, AssemblesButSaysWhyTheToolsWouldRefuseItAndWhere) {
  const RefusalCase& c = GetParam();
  table_assembly a = assemble_table_text(c.text, c.kind);
  // An error would leave the refusal without meaning, so the test stops there and shows the line.
  ASSERT_EQ(a.error, "") << a.line;
  EXPECT_FALSE(a.file.empty());
  // Compared as a whole, unlike the messages of mistakes, because the refusal repeats the tools'
  // own wording.
  EXPECT_EQ(a.refusal, c.refusal);
  EXPECT_EQ(a.refused_line, c.line);
}

// The cases come from a function shared through text_checks.h and not from an array here, so that
// other tests can use the same texts. Names must be unique across that list.
INSTANTIATE_TEST_SUITE_P(Texts, RefusalTest, testing::ValuesIn(refusal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests both ends of the range in which prefixes are checked: a table longer than 31 slots and one
// much shorter.
TEST(Refusal, SlotsBeyondTheThirtyFirstAndBeyondTheTableAreNotLookedAt) {
  std::string text = "base 0\nend-record none\n";
  // Slots 1 to 31 are free, and slots 32 and 33 both hold PA. The same pair within the first 31
  // slots is refused, as the PrefixInTwoSlots case shows, so an empty refusal means that the check
  // stopped at slot 31.
  for (int k = 1; k <= 33; ++k) text += "slot " + std::to_string(k) + (k > 31 ? " \"PA\"\n" : " free\n");
  text += "end slots 33\n";
  table_assembly a = assemble_table_text(text, kTot);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.refusal, "");
  // With one slot in the table, the other 30 places have no bytes in it. They must not be taken
  // for slots of zero bytes, which would be refused as in the SlotOfZeroBytes case.
  table_assembly b = assemble_table_text("base 0\nend-record none\nslot 1 \"PA\"\nend slots 1\n", kTot);
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(b.refusal, "");
}

}  // namespace
}  // namespace qz::test
