// Printed texts with one line lost from the middle: each is refused naming a line near
// the loss, and what it removes is never written; a hand edit that keeps the counts
// true is taken.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/table_builder.h"
#include "text/table_text.h"
#include "tests/text/text_checks.h"

namespace qz::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    lines.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The index of the n-th line (from 1) that begins with the prefix.
std::size_t line_index(const std::vector<std::string>& lines, const std::string& prefix, int n) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0 && --n == 0) return i;
  }
  ADD_FAILURE() << "no line " << n << " begins with " << prefix;
  return 0;
}

// Where the refusal names: the line that followed the lost one, the statement before
// it, or the end line.
enum class Named { kNext, kBefore, kEnd };

struct LostLineCase {
  const char* name;
  std::string prefix;  // of the line lost
  int occurrence;      // the n-th line with that prefix
  Named named;
  std::string expected;  // part of the message
  table_kind kind = table_kind::kApplication;
};

constexpr table_kind kTot = table_kind::kTableOfTables;

// Two files of 3 and 2 fields with all their entry bytes, blocks 1 (3 members), 2 (a
// reference) and 3 (1 member), and an end record.
const Bytes& application() {
  static const Bytes file = table_file_bytes(two_files(), true, 9);
  return file;
}

// The same with a gap of 9 bytes before the block area, which raw lines give.
const Bytes& application_with_raw() {
  static const Bytes file = [] {
    table_file t = build_table(two_files());
    set_word(t, 22, 246 + 9);
    return table_file_bytes(t);
  }();
  return file;
}

// Three slots and two bytes behind them (a rest line), loaded at 0x0100.
const Bytes& slots() {
  static const Bytes file =
      load_file({'P', 'A', 1, 2, 3, 4, ' ', ' ', 2, 3, 4, 5, 'C', 'D', 3, 4, 5, 6, 7, 7}, 0x0100,
                true, 0);
  return file;
}

const LostLineCase kLost[] = {
    // A bytes line: the bytes lines of a file cover its entry once, in order.
    {"BytesInTheMiddleOfAnEntry", "  bytes +28", 1, Named::kNext,
     "expected bytes +28 next in file 1's entry, found +44: a bytes line may be missing"},
    {"TheFirstBytesOfAnEntry", "  bytes +0 ", 2, Named::kNext,
     "expected bytes +0 next in file 2's entry, found +12: a bytes line may be missing"},
    {"TheLastBytesOfAnEntry", "  bytes +76", 1, Named::kBefore,
     "expected bytes +76 next in file 1's entry, found no more: a bytes line may be missing"},
    // A field line: numbered, and counted.
    {"AFieldInTheMiddle", "  field 2 ", 1, Named::kNext,
     "expected field 2 (fields are numbered in order from 1), found field 3"},
    {"TheLastFieldOfAFile", "  field 3 ", 1, Named::kEnd,
     "expected 5 fields, as the end line counts, found 4"},
    // A member line: counted.
    {"AMemberInTheMiddle", "  member table 1 file 2 field 1", 1, Named::kEnd,
     "expected 4 members, as the end line counts, found 3"},
    {"TheOnlyMemberOfABlock", "  member table 1 file 2 field 2", 1, Named::kBefore,
     "expected at least one member in the block"},
    // A block line: numbered, and counted.
    {"ABlockInTheMiddle", "block 2 ", 1, Named::kNext,
     "expected block 2 (blocks are numbered in order from 1), found block 3"},
    {"TheLastBlock", "block 3", 1, Named::kNext,
     "expected no members in block 2, a reference block"},
    {"TheFirstBlock", "block 1", 1, Named::kNext, "expected a block statement before member"},
    // A file line: its bytes would go on those of the file before.
    {"AFileAfterTheFirst", "file 2", 1, Named::kNext,
     "expected no more bytes in file 1, whose entry line 15 completes, found +0: a file line may "
     "be missing"},
    {"TheFirstFile", "file 1", 1, Named::kNext, "expected a file statement before bytes"},
    // The statements whose default is not what the printer wrote.
    {"TheName", "name ", 1, Named::kEnd, "expected a name statement"},
    {"TheTableNumber", "table-number ", 1, Named::kEnd, "expected a table-number statement"},
    {"TheEndRecord", "end-record ", 1, Named::kEnd, "expected an end-record statement"},
    {"TheBlocksStatement", "blocks", 1, Named::kEnd, "expected a blocks statement"},
    // A table of tables.
    {"ASlotInTheMiddle", "slot 2 ", 1, Named::kNext,
     "expected slot 2 (slots are numbered in order from 1), found slot 3", kTot},
    {"TheLastSlot", "slot 3 ", 1, Named::kEnd, "expected 3 slots, as the end line counts, found 2",
     kTot},
    {"TheRest", "rest ", 1, Named::kEnd, "expected 1 rest line, as the end line counts, found 0",
     kTot},
    {"TheBase", "base ", 1, Named::kEnd, "expected a base statement", kTot},
    {"TheEndRecordOfSlots", "end-record ", 1, Named::kEnd, "expected an end-record statement",
     kTot},
};

class LostLineTest : public testing::TestWithParam<LostLineCase> {};

TEST_P(LostLineTest, IsRefusedNamingALineNearTheLoss) {
  const LostLineCase& c = GetParam();
  table_text printed = print_table_text(c.kind == kTot ? slots() : application(), c.kind);
  ASSERT_EQ(printed.fault, "");
  std::vector<std::string> lines = lines_of(printed.text);
  std::size_t lost = line_index(lines, c.prefix, c.occurrence);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(lost));
  // Line numbers from 1: the line that followed the lost one is now line lost + 1.
  int line = static_cast<int>(lines.size());
  if (c.named == Named::kNext) line = static_cast<int>(lost) + 1;
  if (c.named == Named::kBefore) line = static_cast<int>(lost);
  table_assembly a = assemble_table_text(joined(lines), c.kind);
  EXPECT_TRUE(a.file.empty());
  EXPECT_EQ(a.line, line) << a.error;
  EXPECT_NE(a.error.find(c.expected), std::string::npos) << a.error;
}

INSTANTIATE_TEST_SUITE_P(Texts, LostLineTest, testing::ValuesIn(kLost),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LostLine, ARawLineIsCounted) {
  table_text printed = print_table_text(application_with_raw(), table_kind::kApplication);
  std::vector<std::string> lines = lines_of(printed.text);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line_index(lines, "raw ", 1)));
  table_assembly a = assemble_table_text(joined(lines), table_kind::kApplication);
  EXPECT_EQ(a.line, static_cast<int>(lines.size()));
  EXPECT_NE(a.error.find("expected 1 raw line, as the end line counts, found 0"),
            std::string::npos)
      << a.error;
}

// The kind comes from the switch or the file's name (and the end line's form is each
// kind's own); an application table's base can only be 0.
TEST(LostLine, OneWhoseDefaultIsWhatThePrinterWroteChangesNothing) {
  const std::pair<const Bytes*, table_kind> tables[] = {{&application(), table_kind::kApplication},
                                                        {&slots(), kTot}};
  for (const auto& [file, kind] : tables) {
    std::vector<std::string> lines = lines_of(print_table_text(*file, kind).text);
    const char* const lost[] = {"kind ", "base "};
    for (const char* prefix : lost) {
      if (kind == kTot && std::string(prefix) != "kind ") continue;
      SCOPED_TRACE(prefix);
      std::vector<std::string> less = lines;
      less.erase(less.begin() + static_cast<std::ptrdiff_t>(line_index(less, prefix, 1)));
      table_assembly a = assemble_table_text(joined(less), kind);
      EXPECT_EQ(a.error, "") << a.line;
      EXPECT_EQ(a.file, *file);
    }
  }
}

// ---- Hand edits ---------------------------------------------------------------------

std::string application_text() { return print_table_text(application(), table_kind::kApplication).text; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const char kEnd[] = "end files 2 fields 5 blocks 3 members 4 raw 0\n";

TEST(HandEdit, ThatUpdatesTheCountsIsTaken) {
  const std::string text = application_text();
  ASSERT_NE(text.find(kEnd), std::string::npos) << text;
  // A member added, with its count; a member moved between blocks; a field added to
  // the last file (its list grows into where the blocks began), with its count.
  const std::pair<std::string, std::string> edits[][2] = {
      {{"  member table 1 file 2 field 2\n",
        "  member table 1 file 2 field 2\n  member table 2 file 1 field 1\n"},
       {kEnd, "end files 2 fields 5 blocks 3 members 5 raw 0\n"}},
      {{"  member table 2 file 3 field 1 aux\n", ""},
       {"  member table 1 file 2 field 2\n",
        "  member table 1 file 2 field 2\n  member table 2 file 3 field 1 aux\n"}},
      {{"  field 2   bytes 21 21 21 21 21 21 21  block 3              # |!!!!!!!|\n",
        "  field 2   bytes 21 21 21 21 21 21 21  block 3              # |!!!!!!!|\n"
        "  field 3   bytes 00 00 00 00 00 00 00  block none           # |.......|\n"},
       {kEnd, "end files 2 fields 6 blocks 3 members 4 raw 0\n"}},
  };
  for (const auto& edit : edits) {
    std::string edited = replaced(replaced(text, edit[0].first, edit[0].second), edit[1].first,
                                  edit[1].second);
    SCOPED_TRACE(edited);
    table_assembly a = assemble_table_text(edited, table_kind::kApplication);
    EXPECT_EQ(a.error, "") << a.line;
    EXPECT_EQ(a.refusal, "");
    // The table written prints as the edited text.
    EXPECT_EQ(print_table_text(a.file, table_kind::kApplication).text, edited);
  }
}

TEST(HandEdit, ThatAddsAMemberButNotItsCountIsRefusedAtTheEndLine) {
  std::string edited = replaced(application_text(), "  member table 1 file 2 field 2\n",
                                "  member table 1 file 2 field 2\n  member table 2 file 1 field 1\n");
  table_assembly a = assemble_table_text(edited, table_kind::kApplication);
  EXPECT_EQ(a.line, static_cast<int>(lines_of(edited).size()));
  EXPECT_NE(a.error.find("expected 4 members, as the end line counts, found 5: lines may be "
                         "missing, or the end line was not changed with the text"),
            std::string::npos)
      << a.error;
}

// A text that an earlier QZTBLTXT printed, whose end line counts files, fields and
// blocks (slots) alone, is still taken; its bytes lines are still checked.
TEST(HandEdit, AnEndLineWithoutTheNewCountsIsAnEarlierText) {
  std::string text = replaced(application_text(), kEnd, "end files 2 fields 5 blocks 3\n");
  table_assembly a = assemble_table_text(text, table_kind::kApplication);
  EXPECT_EQ(a.error, "") << a.line;
  EXPECT_EQ(a.file, application());
  std::string lost = replaced(text, "  bytes +28 A0", "  # bytes +28 A0");
  EXPECT_NE(assemble_table_text(lost, table_kind::kApplication).error.find("expected bytes +28"),
            std::string::npos);
  std::string slot_text =
      replaced(print_table_text(slots(), kTot).text, "end slots 3 rest 1\n", "end slots 3\n");
  table_assembly b = assemble_table_text(slot_text, kTot);
  EXPECT_EQ(b.error, "") << b.line;
  EXPECT_EQ(b.file, slots());
}

}  // namespace
}  // namespace qz::test
