/*
 * Turns the bytes of a load file into editable text whose lines the assembler can read back. The
 * bytes are loaded into an image first, then the load facts are printed, then either the header,
 * files and blocks of an application table or the slots of a table of tables. A printer gathers
 * the lines and counts them, and the end line states those counts. For an application table a bit
 * per image byte records what has been described, so that the remaining bytes can follow as raw
 * statements.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/format/bytes.h"
#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/table/table_of_tables.h"
#include "lib/table/walk.h"
#include "text/table_text.h"
#include "text/text_form.h"
#include "text/text_messages.h"

namespace qz {
namespace {

using namespace text;

// The functions below raise a counter beside the line they print, so a new kind of counted line
// must raise its own or the end line will disagree with the text.
struct printer {
  std::string out;
  // What the text lists, for its end line.
  long files = 0, fields = 0, blocks = 0, members = 0, raws = 0, slots = 0, rests = 0;

  // Output past 255 characters is cut off, so text of unbounded length belongs in text(). The
  // attribute's 2 and 3 count the hidden this as argument 1.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    out += buf;
    out += '\n';
  }
  void text(const std::string& s) {
    out += s;
    out += '\n';
  }
};

// No space follows the last byte, so 16 bytes give 32 digits and 15 spaces: the 47 columns that
// the bytes lines pad to.
std::string hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
    s += buf;
  }
  return s;
}

// Bytes 41 22 00 come out as "A\"\x00", so every byte value stays readable in plain ASCII.
std::string quoted(const std::uint8_t* p, std::size_t n) {
  std::string s = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\') {
      s += '\\';
      s += static_cast<char>(p[i]);
    } else if (p[i] >= 0x20 && p[i] < 0x7F) {
      s += static_cast<char>(p[i]);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
      s += buf;
    }
  }
  return s + "\"";
}

// The bytes as characters, for the reader's eye.
std::string gloss(const std::uint8_t* p, std::size_t n) {
  std::string s = "|";
  for (std::size_t i = 0; i < n; ++i)
    s += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '.';
  return s + "|";
}

void print_load_facts(printer& pr, table_kind kind, const loaded_table& l) {
  bool delete_copy = is_delete_copy(l, kind);
  pr.line(kTextFormHeader);
  pr.line("kind %s", kind == table_kind::kApplication ? kApplicationWord : kTableOfTablesWord);
  if (l.has_data)
    pr.line("base 0x%04X", l.t.base);
  else
    pr.line("base none");
  if (l.t.has_end)
    pr.line("end-record 0x%04X", l.t.end_value);
  else
    pr.line("end-record none");
  // Written only for a table of tables that equals its encoding with zero check words and differs
  // from the one with computed words.
  if (delete_copy) pr.line("check-words %s    # as QZTBLDEL writes its copies", kZeroChecksWord);
  pr.text("");
}

// The last statement: the text is whole, and the counts of what it lists let the
// assembler see that no line between went missing.
void print_end(printer& pr, table_kind kind) {
  pr.text("");
  pr.line("# The end of the text; QZTBLTXT /A checks these counts against the lines above.");
  if (kind == table_kind::kApplication) {
    // Members leave out lone reference blocks, as the assembler's own sum does.
    pr.line("%s files %ld fields %ld blocks %ld members %ld raw %ld", kEndWord, pr.files,
            pr.fields, pr.blocks, pr.members, pr.raws);
  } else {
    pr.line("%s slots %ld rest %ld", kEndWord, pr.slots, pr.rests);
  }
}

// Image bytes [0, n) that no printed part covered, as raw statements of up to 16 bytes.
void print_raw(printer& pr, const table_image& im, const std::vector<bool>& covered,
               std::size_t n) {
  bool heading = false;
  for (std::size_t i = 0; i < n;) {
    if (covered[i]) {
      ++i;
      continue;
    }
    if (!heading) {
      pr.text("");
      pr.line("# image bytes that none of the above describes");
      heading = true;
    }
    // A run ends at a covered byte, at n or after 16 bytes: 20 uncovered bytes from 0x0100 give a
    // raw line of 16 and one at 0x0110 of 4.
    std::size_t j = i;
    while (j < n && !covered[j] && j - i < 16) ++j;
    pr.line("raw 0x%04zX %s", i, hex(&im[i], j - i).c_str());
    ++pr.raws;
    i = j;
  }
}

// The caller must have checked that from + n is within the vector, because the indexing is
// unchecked.
void cover(std::vector<bool>& covered, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i) covered[i] = true;
}

// The caller has checked that the entry lies inside the image; the field descriptors are checked
// here, one by one.
void print_file(printer& pr, const table_image& im, std::vector<bool>& covered, std::size_t n,
                long k, list_cursor& cursor) {
  std::size_t entry = file_entry_at(static_cast<std::size_t>(k));
  cover(covered, entry, kFileEntrySize);
  long list = field_list(im, static_cast<std::size_t>(k));
  long count = field_count(im, static_cast<std::size_t>(k));
  pr.text("");
  pr.line("file %ld", k);
  ++pr.files;
  // The offset is stated only when the list is not where the cursor stands after the files before
  // it.
  if (list != cursor.at) pr.line("  list-at 0x%04lX", list);
  // A negative count gives no field lines to count, so it has to be written out.
  if (count < 0) pr.line("  field-count %ld", count);
  pr.line("  bytes +0  %-47s  # %s", hex(&im[entry], kFieldListAt).c_str(),
          gloss(&im[entry], kFieldListAt).c_str());
  for (std::size_t off = kFileEntryTailAt; off < kFileEntrySize; off += 16) {
    std::size_t len = kFileEntrySize - off < 16 ? kFileEntrySize - off : 16;
    pr.line("  bytes +%-2zu %-47s  # %s", off, hex(&im[entry + off], len).c_str(),
            gloss(&im[entry + off], len).c_str());
  }
  for (long j = 1; j <= count; ++j) {
    std::size_t desc = field_desc_at(static_cast<std::size_t>(list), static_cast<std::size_t>(j));
    // A descriptor that fits only in part is not marked as covered here, so its bytes are left for
    // the raw statements.
    if (desc + kFieldDescSize > n) {
      pr.line("  # fields %ld to %ld lie beyond the end of the table", j, count);
      break;
    }
    cover(covered, desc, kFieldDescSize);
    std::uint8_t b = block_byte(im, static_cast<position>(desc));
    char block[16] = "none";
    if (b & kBlockNumberBits)
      std::snprintf(block, sizeof block, "%u", static_cast<unsigned>(b & kBlockNumberBits));
    // The name bytes in ASCII beside them, as for the file's bytes, in the same column.
    std::string where = std::string("block ") + block + ((b & kNoAddBit) ? " no-add" : "");
    pr.line("  field %-3ld bytes %s  %-19s  # %s", j, hex(&im[desc], kBlockByteAt).c_str(),
            where.c_str(), gloss(&im[desc], kBlockByteAt).c_str());
    ++pr.fields;
  }
  // Runs even when the loop stopped early, so the next file's list is compared with the position
  // that this list and count lead to.
  cursor.passed(list, count);
}

std::string entry_flags(std::uint8_t b0) {
  std::string s;
  if (b0 & kAux) s += " aux";
  if (b0 & kBit5) s += " bit5";
  return s;
}

// A block as its kind shows it: a lone reference entry in one line, every other block
// as its entries.
void print_block(printer& pr, const table_file& t, const BlockSpan& b) {
  // Returns before the member loop, so the entry is told in the block line alone and is not
  // counted as a member.
  if (is_lone_reference(t, b.begin)) {
    block_entry e;
    decode_entry(t, b.begin, e);
    pr.line("block %u reference to table %u block %u%s", b.number, unsigned{e.table},
            unsigned{e.file}, entry_flags(t.image[b.begin]).c_str());
    return;
  }
  pr.line("block %u", b.number);
  if (is_reference_block(t, b.begin)) {
    pr.line("  # its first entry has field 0, as a reference block's has");
  }
  for_each_entry(t, b, [&](position p, const block_entry& e) {
    pr.line("  member table %u file %u field %u%s", unsigned{e.table}, unsigned{e.file},
            unsigned{e.field}, entry_flags(t.image[p]).c_str());
    ++pr.members;
    return true;
  });
  if (!b.closed) pr.line("  # block %u has no closing entry", b.number);
}

void print_blocks(printer& pr, const table_file& t, std::vector<bool>& covered, std::size_t n,
                  std::size_t area) {
  walk_blocks(t, static_cast<position>(area), static_cast<position>(n), kEveryBlock,
              [&](const BlockSpan& b) {
                cover(covered, static_cast<std::size_t>(b.begin),
                      static_cast<std::size_t>(b.end - b.begin));
                ++pr.blocks;
                print_block(pr, t, b);
                return true;
              });
}

void print_application(printer& pr, const loaded_table& l) {
  const table_image& im = l.t.image;
  std::size_t n = image_length(l);
  std::vector<bool> covered(n, false);
  // With another base or an image shorter than the header, nothing is marked as covered and the
  // whole image is printed as raw statements.
  if (l.t.base == 0 && n >= kHeaderSize) {
    cover(covered, 0, kHeaderSize);
    // The padding is whichever byte ends the name: NUL, else blank.
    std::uint8_t pad = im[kTableNameSize - 1] == 0 ? 0 : ' ';
    // Only the padding byte is trimmed. A name that fills the field and ends in X gets a blank as
    // pad, which does not match, so it keeps its full length.
    std::size_t name = kTableNameSize;
    while (name > 0 && im[name - 1] == pad) --name;
    pr.line("name %s%s", quoted(im.data(), name).c_str(), pad == 0 ? " nul-padded" : "");
    pr.line("table-number %u", unsigned{table_number(im)});
    long files = file_count(im);
    if (files < 0) pr.line("file-count %ld", files);
    list_cursor cursor(files);
    for (long k = 1; k <= files; ++k) {
      if (file_entry_at(static_cast<std::size_t>(k)) + kFileEntrySize > n) {
        pr.line("# files %ld to %ld lie beyond the end of the table", k, files);
        break;
      }
      print_file(pr, im, covered, n, k, cursor);
    }
    std::size_t area = block_area(im);
    if (area < kHeaderSize || area > n) {
      pr.line("# the block area would begin at 0x%04zX, outside the table", area);
    } else {
      pr.text("");
      // The offset is left out when the block area starts right where the cursor stands after the
      // last file.
      if (static_cast<long>(area) == cursor.at)
        pr.line("blocks");
      else
        pr.line("blocks at 0x%04zX", area);
      print_blocks(pr, l.t, covered, n, area);
    }
  }
  // Must come last, since it prints whatever the steps above left uncovered.
  print_raw(pr, im, covered, n);
}

void print_table_of_tables(printer& pr, const loaded_table& l) {
  const std::uint8_t* im = l.t.image.data();
  std::size_t n = image_length(l);
  unsigned slots = static_cast<unsigned>(n / kSlotSize);
  for (unsigned k = 1; k <= slots; ++k) {
    if (k == kSlotCount + 1) pr.line("# slots from %u on: only QZTBLDEL looks at them", k);
    const std::uint8_t* s = im + slot_offset(k);
    std::string prefix = slot_is_free(im, k) ? "free" : quoted(s, 2);
    pr.line("slot %-3u %-6s %s", k, prefix.c_str(), hex(s + 2, kSlotSize - 2).c_str());
    ++pr.slots;
  }
  if (slots < kSlotCount)
    pr.line("# slots %u to %u lie beyond the end of the table", slots + 1, kSlotCount);
  // Bytes after the last whole slot go into a single rest line, so the rest count is 0 or 1.
  if (n % kSlotSize != 0) {
    pr.line("rest %s", hex(im + kSlotSize * slots, n % kSlotSize).c_str());
    ++pr.rests;
  }
}

}  // namespace

table_kind kind_for_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const char stem[] = "QZTABTAB";
  // The length test comes first because name[8] and the loop rely on it. A path such as
  // dir/qztabtab.x passes, while QZTABTABX is taken as an application table.
  if (name.size() < 8 || (name.size() > 8 && name[8] != '.')) return table_kind::kApplication;
  for (std::size_t i = 0; i < 8; ++i) {
    if (dos_upper(name[i]) != stem[i]) return table_kind::kApplication;
  }
  return table_kind::kTableOfTables;
}

table_text print_table_text(std::span<const std::uint8_t> file, table_kind kind) {
  loaded_table l = load_table_bytes(file);
  table_text out;
  printer pr;
  print_load_facts(pr, kind, l);
  if (kind == table_kind::kApplication) {
    print_application(pr, l);
    // The format is checked only for a file that was read whole; otherwise the load fault is the
    // one reported.
    if (l.result == kLoadRead) {
      const char* fault = table_format_fault(l.t);
      if (fault != nullptr)
        out.fault = printed(format_of(kTextNotes, TextNote::kNotWellFormed), fault);
    }
  } else {
    print_table_of_tables(pr, l);
  }
  if (l.result != kLoadRead) out.fault = l.fault;
  print_end(pr, kind);
  // A fault is written after the end line and the notes are then withheld; without one, the notes
  // go to the caller and not into the text.
  if (!out.fault.empty()) {
    pr.text(printed(format_of(kTextNotes, TextNote::kErrorLine), out.fault.c_str()));
  } else {
    out.notes = l.notes;
    // An application file with zero check words still gets this note, because only a table of
    // tables counts as a delete copy.
    if (!l.writer_form && !is_delete_copy(l, kind)) {
      out.notes.push_back(text_of(kTextNotes, TextNote::kNotWriterForm));
    }
  }
  out.text = std::move(pr.out);
  return out;
}

}  // namespace qz
