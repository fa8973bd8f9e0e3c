// Loading application tables from a product directory: the loading line, the
// failures, the well-formedness check, and images that carry nothing over.
#include <gtest/gtest.h>

#include <algorithm>

#include "lib/format/bytes.h"
#include "tests/tool/product_fixture.h"

namespace qz::test {
namespace {

// Header 0-25, file directory 26-205, field descriptors 206-229, blocks 230-241.
const TableSpec kAlpha{"ALPHA", 1, {{Field(1), Field(2)}, {Field(1)}},
                       {Block{{1, 1, 1}, {1, 2, 1}, {2, 1, 1}}, Block{{1, 1, 2}}}};

const char kName[] = "QZABTABL.LD4";

// The image is a fixed-size buffer, so a comparison with a built table stops at top.
Bytes loaded_part(const table_file& t) { return Bytes(t.image.begin(), t.image.begin() + t.top); }

// Both rounds load the same file and differ only in indent_loading, which decides whether the line
// begins with two blanks. A successful load hands the open handle to the caller, so each round
// closes its own.
TEST_F(ProductTest, LoadTableReadsTheTableAndLeavesItOpen) {
  put(kName, table_file_bytes(kAlpha, true, 0x4242));
  const struct {
    bool indent;
    const char* line;
  } forms[] = {{true, "  Loading C:\\QZSYS\\QZABTABL.LD4 ... loaded\n"},
               {false, "Loading C:\\QZSYS\\QZABTABL.LD4 ... loaded\n"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.line);
    services.indent_loading = form.indent;
    table_file t;
    // These three values cannot come from the file, so finding them again afterwards shows that
    // loading did not reset them.
    t.first_block = 77;
    t.block_count = 5;
    t.modified = 1;
    int h = -1;
    ASSERT_EQ(load(t, "AB", &h), 1);
    EXPECT_EQ(out.take(), form.line);
    EXPECT_EQ(t.base, 0);
    EXPECT_EQ(loaded_part(t), table_image_bytes(kAlpha));
    EXPECT_EQ(t.has_end, 1);
    EXPECT_EQ(t.end_value, 0x4242);
    // What the tool keeps in the record is left alone.
    EXPECT_STREQ(t.path, "C:\\QZSYS\\QZABTABL.LD4");
    EXPECT_EQ(t.first_block, 77);
    EXPECT_EQ(t.block_count, 5);
    EXPECT_EQ(t.modified, 1);
    EXPECT_TRUE(dos.is_open(h));  // the handle was open
    dos.close(h);
  }
  EXPECT_EQ(get(kName), table_file_bytes(kAlpha, true, 0x4242));
}

// Each case is one way for a load to stop. The content is a function, so its bytes are built only
// when a test asks for them. The opened flag says whether the failure comes after a successful
// open, which decides what the caller's handle variable holds afterwards.
struct LoadFailure {
  const char* name;
  bool present;
  unsigned mode;
  Bytes (*content)();
  std::set<Op> failing;  // the first call of these kinds fails
  const char* message;
  bool opened;
};
// Without this, gtest would print a case as raw bytes.
void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

Bytes whole() { return table_file_bytes(kAlpha); }
// One byte short, the file still opens and reads without an error, so the failure has to come from
// decoding it.
Bytes cut_in_check_word() {
  Bytes b = table_file_bytes(kAlpha);
  b.pop_back();
  return b;
}

// The order follows the load: access, open, read, decode. The read-only case stops at the first
// step because loading asks for write access as well, so that the table can be rewritten through
// the same handle.
const LoadFailure kLoadFailures[] = {
    {"Missing", false, 0644, whole, {}, "can't obtain access\n", false},
    {"ReadOnly", true, 0444, whole, {}, "can't obtain access\n", false},
    {"OpenRefused", true, 0644, whole, {Op::kOpen}, "can't open file\n", false},
    {"ReadError", true, 0644, whole, {Op::kRead}, "Table I/O Error\n", true},
    {"NotInLoadFormat", true, 0644, cut_in_check_word, {}, "Table Format Error\n", true},
};

// ProductTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoadTableFailure : public ProductTest, public testing::WithParamInterface<LoadFailure> {};

TEST_P(LoadTableFailure, CompletesTheLineAndLeavesNothingOpen) {
  const LoadFailure& c = GetParam();
  if (c.present) {
    put(kName, c.content());
    chmod(kName, c.mode);
  }
  // Taken after the file and its mode are set up, so the final comparison sees only what the load
  // did.
  const auto before = root.snapshot();
  // Position 0 goes with an empty set and makes nothing fail; position 1 fails the first call of
  // the listed kind made from here on.
  env.fail_at(c.failing.empty() ? 0 : 1, c.failing);
  const std::size_t calls = env.log().size();

  table_file t;
  // A value that is neither a handle nor the usual -1 shows whether the load wrote to the variable
  // at all.
  int h = -7;
  EXPECT_EQ(load(t, "AB", &h), 0);
  EXPECT_EQ(out.take(), loading(kName) + c.message);
  // After a successful open the variable keeps the number of a handle that the load has closed
  // again; before one it must still be -7.
  if (c.opened) {
    EXPECT_FALSE(dos.is_open(h)) << "the file was left open";
  } else {
    EXPECT_EQ(h, -7);
  }
  // Access has to be refused before any attempt to open, so the calls logged since the load began
  // are searched for an open.
  if (std::string(c.message) == "can't obtain access\n") {
    EXPECT_TRUE(std::none_of(env.log().begin() + static_cast<long>(calls), env.log().end(),
                             [](const std::string& call) { return call.starts_with("open "); }))
        << "the file was opened";
  }
  EXPECT_EQ(root.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadTableFailure, testing::ValuesIn(kLoadFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the words that the cases change lie.
constexpr std::size_t kFileCountAt = 20;
constexpr std::size_t kBlockAreaAt = 22;
// Files count from 1. With a 26-byte header and 90-byte entries, the word for file 1 lies at 34
// and the one for file 2 at 124.
constexpr std::size_t field_list_at(int file) {
  return kHeaderSize + kFileEntrySize * (file - 1) + 8;
}
// The count is the word right after the list offset, at 36 for file 1 and 126 for file 2.
constexpr std::size_t field_count_at(int file) { return field_list_at(file) + 2; }

// kAlpha changed by `edit` and stored at the record's base, with its top and end record.
struct FormCase {
  const char* name;
  // An edit may change a word, move base or top, or replace the whole table. It is a plain
  // function pointer, so the lambdas below cannot capture anything.
  void (*edit)(table_file&);
  bool well_formed;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// The cast lets a case pass -1, which is stored as 0xFFFF.
void set_word(table_file& t, std::size_t at, int value) {
  put16(&t.image[at], static_cast<std::uint16_t>(value));
}

// Unedited, kAlpha has its block area at 230 and its top at 242. Three files would need a
// directory up to 296, and 100 descriptors of 8 bytes from 206 would end at 1006. The count 0x7FFF
// puts the directory's end at 2949056, which 16-bit signed arithmetic would turn into -64 and let
// pass. A block area at top + 3 keeps a whole number of 3-byte entries, so only its position is
// wrong.
const FormCase kForms[] = {
    {"BaseNotZero", [](table_file& t) { t.base = 0x10; }, false},
    {"EmptyFile", [](table_file& t) { t.top = 0; }, false},
    {"OnlyAnEndRecord",
     [](table_file& t) {
       t.top = 0;
       t.has_end = 1;
     },
     false},
    {"TopInsideHeader", [](table_file& t) { t.top = kHeaderSize - 1; }, false},
    {"FileDirectoryBeyondTop", [](table_file& t) { set_word(t, kFileCountAt, 3); }, false},
    {"FileCountFarBeyondTop", [](table_file& t) { set_word(t, kFileCountAt, 0x7FFF); }, false},
    {"NegativeFileCount", [](table_file& t) { set_word(t, kFileCountAt, -1); }, true},
    {"FieldListBeyondTop",  // file 2's one descriptor would end 4 bytes beyond top
     [](table_file& t) { set_word(t, field_list_at(2), t.top - 4); }, false},
    {"FieldCountBeyondTop", [](table_file& t) { set_word(t, field_count_at(1), 100); }, false},
    {"NegativeFieldCountWithAnyFieldList",
     [](table_file& t) {
       // With a negative count there are no descriptors to find, so even an offset far beyond top
       // does no harm.
       set_word(t, field_list_at(1), 0xFFFF);
       set_word(t, field_count_at(1), -1);
     },
     true},
    {"BlockAreaInsideHeader", [](table_file& t) { set_word(t, kBlockAreaAt, kHeaderSize - 1); },
     false},
    {"BlockAreaBeyondTop", [](table_file& t) { set_word(t, kBlockAreaAt, t.top + 3); }, false},
    {"BlockAreaNotWholeEntries", [](table_file& t) { t.image[t.top++] = kLast; }, false},
    {"FinalEntryWithoutLastFlag", [](table_file& t) { t.image[t.top - kEntrySize] &= ~kLast; },
     false},
    // A block area of one entry is closed by that entry or by nothing.
    {"OnlyEntryWithoutLastFlag",
     [](table_file& t) {
       // Header, one file entry, one descriptor and one block entry make 26 + 90 + 8 + 3 = 127
       // bytes, so the only entry starts at 124.
       t = build_table(TableSpec{"ONE", 1, {{Field(1)}}, {Block{{1, 1, 1}}}});
       t.image[t.top - kEntrySize] &= ~kLast;
     },
     false},
    {"OnlyReferenceWithoutLastFlag",
     [](table_file& t) {
       // The same layout with a reference in place of the block: a reference needs the flag too
       // when it comes last.
       t = build_table(TableSpec{"ONE", 1, {{Field(1)}}, {Ref(2, 1)}});
       t.image[t.top - kEntrySize] &= ~kLast;
     },
     false},
    {"OnlyEntryWithItsLastFlag",
     [](table_file& t) { t = build_table(TableSpec{"ONE", 1, {{Field(1)}}, {Block{{1, 1, 1}}}}); },
     true},
    // Field lists and the file directory must lie between the header and the block
    // area, or the tools' block-byte writes would land on header words or entries.
    {"FieldListOverTheHeader", [](table_file& t) { set_word(t, field_list_at(1), 0); }, false},
    {"FieldListOverTheFileDirectory",
     [](table_file& t) { set_word(t, field_list_at(2), kHeaderSize + kFileEntrySize); }, false},
    {"FieldListInsideTheBlockArea",
     [](table_file& t) { set_word(t, field_list_at(2), block_area(t.image)); }, false},
    {"BlockAreaOverTheLastFieldDescriptor",
     [](table_file& t) { set_word(t, kBlockAreaAt, block_area(t.image) - kEntrySize); }, false},
    {"FileDirectoryRunsIntoTheBlockArea",
     [](table_file& t) {
       t = build_table(TableSpec{"FILE", 1, {{}}, {Block{{1, 1, 1}}}});
       // The directory ends at 116, where the block area began; moving that back to 113 overlaps
       // the file entry by 3 bytes and still leaves whole entries up to top 119.
       set_word(t, kBlockAreaAt, block_area(t.image) - kEntrySize);
     },
     false},
    {"HeaderOnly", [](table_file& t) { t = build_table(TableSpec{"HEADER", 1, {}, {}}); }, true},
    {"FileDirectoryEndsAtTop",
     [](table_file& t) { t = build_table(TableSpec{"FILE", 1, {{}}, {}}); }, true},
    {"FieldListEndsAtTop",
     [](table_file& t) { t = build_table(TableSpec{"FIELDS", 1, {{Field(0), Field(0)}}, {}}); },
     true},
};

class LoadTableForm : public ProductTest, public testing::WithParamInterface<FormCase> {};

TEST_P(LoadTableForm, RefusesTablesThatAreNotWellFormed) {
  const FormCase& c = GetParam();
  table_file made = build_table(kAlpha);
  c.edit(made);
  // The edited image is encoded as a proper load file, so a refusal comes from the table's form
  // and not from the encoding.
  const Bytes file =
      encode_load_file(made.image.data(), made.top, made.base, made.has_end, made.end_value);
  put(kName, file);
  table_file t;
  int h = -1;
  int r = load(t, "AB", &h);
  if (c.well_formed) {
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out.take(), loading(kName) + "loaded\n");
    EXPECT_TRUE(dos.is_open(h));
    dos.close(h);
  } else {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.take(), loading(kName) + "Table Format Error\n");
    EXPECT_FALSE(dos.is_open(h)) << "the file was left open";
  }
  // The same checks on a file opened for reading only, and the reason for a refusal.
  int ro = dos.open(dos_path(kName).c_str(), OpenMode::kRead);
  ASSERT_GE(ro, 0);
  table_file u;
  // read_table must overwrite this in both outcomes: with null for a good table, with a reason for
  // a refused one.
  const char* fault = "not set";
  EXPECT_EQ(read_table(dos, ro, u, &fault), c.well_formed ? kLoadRead : kLoadFormatError);
  EXPECT_EQ(fault == nullptr, c.well_formed) << (fault != nullptr ? fault : "");
  dos.close(ro);
  EXPECT_EQ(get(kName), file);
  EXPECT_EQ(names(), std::vector<std::string>{"QZSYS/QZABTABL.LD4"});
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadTableForm, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProductTest, BytesBetweenRecordsLoadAsZeroWhateverTheRecordHeldBefore) {
  // The earlier table has its filler bytes all over the later one's gap and beyond its top.
  const TableSpec earlier{"EARLIER", 2, {{Field(1)}, {Field(1)}, {Field(1)}},
                          {Block{{2, 1, 1}, {2, 2, 1}, {2, 3, 1}}}};
  // The earlier table reaches 26 + 270 + 24 + 9 = 329 bytes and the later one 127, so stale bytes
  // could also survive from 127 to 328.
  put("QZAATABL.LD4", table_file_bytes(earlier));

  // The later table leaves out bytes 38-115, the uninterpreted part of its one file entry.
  const TableSpec later{"LATER", 3, {{Field(1)}}, {Block{{3, 1, 1}}}};
  const table_file built = build_table(later);
  const std::uint16_t gap = kHeaderSize + 12;
  const std::uint16_t resume = kHeaderSize + kFileEntrySize;
  // Two records make up the file, one for bytes 0-37 and one from 116 to top; nothing in it
  // mentions the bytes between.
  Bytes file = encode_load_file(built.image.data(), gap, 0, 0, 0);
  Bytes rest = encode_load_file(built.image.data() + resume, built.top - resume, resume, 0, 0);
  file.insert(file.end(), rest.begin(), rest.end());
  put(kName, file);

  table_file t;
  int h1 = -1;
  int h2 = -1;
  // Both loads use the same record, so the second starts with the first table's image in place.
  ASSERT_EQ(load(t, "AA", &h1), 1);
  ASSERT_EQ(load(t, "AB", &h2), 1);
  table_image expected = built.image;
  std::fill(expected.begin() + gap, expected.begin() + resume, 0);
  EXPECT_EQ(t.top, built.top);
  EXPECT_EQ(t.image, expected);  // the gap and everything at and above top are zero

  // Written back, the gap holds zero bytes.
  index_blocks(t);
  t.modified = 1;
  EXPECT_EQ(rewrite_table(services, h2, t), 1);
  // The rewrite stores one record from 0 to top, not the two records the file had.
  EXPECT_EQ(get(kName), encode_load_file(expected.data(), built.top, 0, 0, 0));
  dos.close(h1);
  dos.close(h2);
}

}  // namespace
}  // namespace qz::test
