/*
 * Lays the parsed statements of a table out as the bytes of its image. For an application table it
 * first settles the counts and offsets, which fixes the table's top, and only then writes through
 * a builder that remembers which statement gave each byte and refuses a second, different value.
 * The finished image must also pass table_format_fault. A table of tables needs no builder, as its
 * slots already lie in order and are copied. Both build functions stop at the first mistake and
 * return false with its line.
 */
#include "lib/format/bytes.h"
#include "lib/table/table_layout.h"
#include "text/assembly.h"

namespace qz::assembly {
namespace {

// The image being assembled: every byte remembers which statement gave it, so that two
// statements describing one byte differently are caught.
class image_builder {
 public:
  // top is the table's length in bytes and must not exceed kImageSize, since positions are checked
  // against top alone before they index owner_ and the image. build_application makes sure of this
  // while it adds up the entries.
  image_builder(long top, mistake& m) : top_(top), owner_(kImageSize, 0), m_(m) {}

  table_image& image() { return image_; }

  // With top 100, two bytes at 98 fit (98 + 2 = 100), while three are refused as bytes 98 to 100.
  bool within(int line, const std::string& what, long at, long n) {
    if (at >= 0 && at + n <= top_) return true;
    return refuse(
        m_, line,
        say(format_of(kTextReasons, TextReason::kWithinTable), what.c_str(), at, at + n - 1, top_));
  }

  // A byte may be given more than once if the values agree, so two files can share a field list
  // and a raw line can repeat a known byte. The latest statement becomes the owner. On a conflict
  // the bytes before it are already written, so the builder is of no use after a failure.
  bool place(int line, const std::string& what, long at, const std::uint8_t* p, std::size_t n) {
    if (!within(line, what, at, static_cast<long>(n))) return false;
    claims_.push_back({line, what});
    // One more than the claim's index, so that 0 in owner_ can mean no statement: the first claim
    // lies in claims_[0] and is recorded as 1.
    int me = static_cast<int>(claims_.size());
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t k = static_cast<std::size_t>(at) + i;
      if (owner_[k] != 0 && image_[k] != p[i]) {
        const claim& c = claims_[owner_[k] - 1];
        std::string other =
            c.line ? say(format_of(kTextReasons, TextReason::kPartOnLine), c.what.c_str(), c.line)
                   : c.what;
        return refuse(m_, line,
                      say(format_of(kTextReasons, TextReason::kDisagrees), what.c_str(),
                          other.c_str(), k, image_[k], p[i]));
      }
      image_[k] = p[i];
      owner_[k] = me;
    }
    return true;
  }

  bool place_word(int line, const std::string& what, long at, long value) {
    std::uint8_t w[2];
    // Only the low 16 bits are kept, so a negative count becomes its two's complement word: -1 is
    // stored as 0xFFFF.
    put16(w, static_cast<std::uint16_t>(value));
    return place(line, what, at, w, 2);
  }

  // The line of the statement that gave byte k last, or 0 (none, or one the text implies).
  int line_at(std::size_t k) const { return owner_[k] != 0 ? claims_[owner_[k] - 1].line : 0; }

 private:
  struct claim {
    int line;
    std::string what;
  };
  long top_;
  table_image image_ = {};
  std::vector<int> owner_;
  std::vector<claim> claims_;
  mistake& m_;
};

// A count word: the number of objects listed, or a negative word with none listed.
bool count_word(mistake& m, int line, const char* what, long given, std::size_t listed,
                int first_line, long& word) {
  // Without a count statement the listed number stands. A given count of 0 or more must equal it,
  // and a negative one is kept only when nothing is listed: file-count -1 is taken with no file
  // lines and refused with two.
  word = static_cast<long>(listed);
  if (line == 0) return true;
  if (given < 0 && listed > 0) {
    return refuse(m, line,
                  say(format_of(kTextReasons, TextReason::kNegativeCount), what, what, first_line));
  }
  if (given >= 0 && given != static_cast<long>(listed)) {
    return refuse(m, line,
                  say(format_of(kTextReasons, TextReason::kCountWord), what, listed, what, given));
  }
  word = given;
  return true;
}

}  // namespace

// Builds the table; byte_lines then gives, for each image byte, the line of the
// statement that gave it (0 for none).
bool build_application(const application_text& a, const load_facts& facts, int last_line,
                       table_file& t, std::vector<int>& byte_lines, mistake& m) {
  // The base is 0 by default, so only a base statement can fail here and base_line points to it.
  if (!facts.base || *facts.base != 0) {
    return refuse(m, facts.base_line, text_of(kTextReasons, TextReason::kBaseZero));
  }
  // Where everything lies.
  long files = 0;
  if (!count_word(m, a.count_line, "file", a.count, a.files.size(),
                  a.files.empty() ? 0 : a.files[0].line, files)) {
    return false;
  }
  list_cursor cursor(files);
  std::vector<long> lists, counts;
  for (std::size_t k = 0; k < a.files.size(); ++k) {
    const file_text& f = a.files[k];
    if (!entry_bytes_whole(f, k + 1, m)) return false;
    long count = 0;
    if (!count_word(m, f.count_line, "field", f.count, f.fields.size(),
                    f.fields.empty() ? 0 : f.fields[0].line, count)) {
      return false;
    }
    long list = f.list_line ? f.list_at : cursor.at;
    // An offset from list-at is at most 0xFFFF already. This catches one the cursor reached, which
    // would not fit its two-byte word.
    if (list > 0xFFFF) {
      return refuse(m, f.line, say(format_of(kTextReasons, TextReason::kListBeyond), list));
    }
    lists.push_back(list);
    counts.push_back(count);
    cursor.passed(list, count);
  }
  // Without an offset in the blocks statement, the area begins where the cursor stands after the
  // last file.
  long area = a.blocks_at.value_or(cursor.at);
  if (area > static_cast<long>(kImageSize)) {
    return refuse(m, a.blocks_line ? a.blocks_line : last_line,
                  say(format_of(kTextReasons, TextReason::kAreaBeyond), area));
  }
  // An area at 1000 with one block of two entries and one of a single entry ends at 1000 + 3 *
  // kEntrySize. The builder needs this top before the first byte is placed, and testing it at each
  // entry finds the line of the first one that does not fit.
  long top = area;
  for (const block_text& b : a.blocks) {
    if (b.entries.empty()) return refuse(m, b.line, text_of(kTextReasons, TextReason::kEmptyBlock));
    for (const entry_text& e : b.entries) {
      top += static_cast<long>(kEntrySize);
      if (top > static_cast<long>(kImageSize)) {
        return refuse(m, e.line, text_of(kTextReasons, TextReason::kEntryBeyond));
      }
    }
  }

  // The bytes.
  image_builder out(top, m);
  const std::uint8_t* name = reinterpret_cast<const std::uint8_t*>(a.name.data());
  // The name statement has refused a longer name, so this only fills up short ones and cuts
  // nothing.
  std::uint8_t padded[kTableNameSize];
  for (std::size_t i = 0; i < kTableNameSize; ++i)
    padded[i] = i < a.name.size() ? name[i] : a.name_pad;
  // top >= area >= 26: the header always lies within the table.
  if ((a.name_line && !out.place(a.name_line, "the name", 0, padded, kTableNameSize)) ||
      !out.place_word(a.count_line, "the file count", kFileCountAt, files) ||
      !out.place_word(a.blocks_line, "the block area's start", kBlockAreaAt, area) ||
      (a.number_line &&
       !out.place_word(a.number_line, "the table number", kTableNumberAt, a.number))) {
    return false;
  }
  for (std::size_t k = 0; k < a.files.size(); ++k) {
    const file_text& f = a.files[k];
    std::string file = say(format_of(kTextReasons, TextReason::kFilePart), k + 1);
    long entry = static_cast<long>(file_entry_at(k + 1));
    // The list offset and field count are written even when the text leaves them out; the file
    // line then answers for them.
    if (!out.within(f.line, file + "'s entry", entry, kFileEntrySize) ||
        !out.place_word(f.list_line ? f.list_line : f.line, file + "'s field list offset",
                        entry + kFieldListAt, lists[k]) ||
        !out.place_word(f.count_line ? f.count_line : f.line, file + "'s field count",
                        entry + kFieldCountAt, counts[k])) {
      return false;
    }
    for (const bytes_text& b : f.bytes) {
      if (!out.place(b.line, file + "'s entry bytes", entry + b.offset, b.bytes.data(),
                     b.bytes.size()))
        return false;
    }
    // With a count of 0 or less there is no list, so the offset may point outside the table.
    if (counts[k] > 0 && !out.within(f.list_line ? f.list_line : f.line, file + "'s field list",
                                     lists[k], counts[k] * static_cast<long>(kFieldDescSize))) {
      return false;
    }
    for (std::size_t j = 0; j < f.fields.size(); ++j) {
      const field_text& d = f.fields[j];
      std::string field = say(format_of(kTextReasons, TextReason::kFieldPart), j + 1, k + 1);
      long at = static_cast<long>(field_desc_at(static_cast<std::size_t>(lists[k]), j + 1));
      // The block byte is placed for each field line, the bytes before it only when given. Files
      // that share a list must therefore agree on the block bytes, but one of them may leave the
      // other bytes out.
      if ((!d.bytes.empty() && !out.place(d.line, field, at, d.bytes.data(), kBlockByteAt)) ||
          !out.place(d.line, field + "'s block byte", at + kBlockByteAt, &d.block_byte, 1)) {
        return false;
      }
    }
  }
  long p = area;
  for (std::size_t n = 0; n < a.blocks.size(); ++n) {
    const block_text& b = a.blocks[n];
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
      std::uint8_t e[kEntrySize] = {b.entries[i].b[0], b.entries[i].b[1], b.entries[i].b[2]};
      // The last-entry mark comes from the position, not from the text: of three members only the
      // third gets it. A reference has it already.
      if (i + 1 == b.entries.size()) e[0] |= kLast;
      if (!out.place(b.entries[i].line, say(format_of(kTextReasons, TextReason::kBlockPart), n + 1),
                     p, e, kEntrySize))
        return false;
      p += static_cast<long>(kEntrySize);
    }
  }
  // Raw bytes go in last, so a clash with a statement is reported on the raw line. They must lie
  // below top as well and cannot lengthen the table.
  for (const bytes_text& b : a.raw) {
    if (!out.place(b.line, "the raw bytes", b.offset, b.bytes.data(), b.bytes.size())) return false;
  }

  // The format check takes a whole table, so t is filled first and holds the refused table if the
  // check fails.
  t.image = out.image();
  t.base = 0;
  t.top = static_cast<std::uint16_t>(top);
  t.has_end = facts.end_value.has_value();
  t.end_value = static_cast<std::uint16_t>(facts.end_value.value_or(0));
  if (const char* fault = table_format_fault(t)) {
    return refuse(m, last_line, say(format_of(kTextReasons, TextReason::kMalformed), fault));
  }
  byte_lines.assign(kImageSize, 0);
  for (std::size_t k = 0; k < static_cast<std::size_t>(top); ++k) byte_lines[k] = out.line_at(k);
  return true;
}

bool build_table_of_tables(const slots_text& st, const load_facts& facts, table_file& t,
                           mistake& m) {
  long count = static_cast<long>(st.bytes.size());
  if (count > static_cast<long>(kImageSize)) {
    return refuse(m, st.rest_line ? st.rest_line : st.last_slot_line,
                  say(format_of(kTextReasons, TextReason::kSlotsBeyond), count));
  }
  // Slots need a load address; only a table without any bytes may go without one.
  if (count > 0 && !facts.base) {
    return refuse(m, facts.base_line, text_of(kTextReasons, TextReason::kNoBase));
  }
  long base = facts.base.value_or(0xFFFF);
  if (count > 0 && base + count > 0xFFFF) {
    return refuse(m, facts.base_line,
                  say(format_of(kTextReasons, TextReason::kBaseTooHigh), 0xFFFF - count, count));
  }
  // Slot bytes go to the start of the image, whatever the base is. The base only shifts the
  // addresses: base 0x4000 with 16 bytes gives top 0x4010, and an empty table gets top 0.
  for (std::size_t i = 0; i < st.bytes.size() && i < kImageSize; ++i) t.image[i] = st.bytes[i];
  t.base = static_cast<std::uint16_t>(base);
  t.top = static_cast<std::uint16_t>(count > 0 ? base + count : 0);
  t.has_end = facts.end_value.has_value();
  t.end_value = static_cast<std::uint16_t>(facts.end_value.value_or(0));
  return true;
}

}  // namespace qz::assembly
