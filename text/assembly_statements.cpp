/*
 * Reads statements one at a time into the structures that the image is later built from. Each
 * reader picks its branch by the first word, takes the rest through a words_reader and returns
 * false with the mistake set when something does not fit. Order matters in an application table:
 * files come before blocks, and the lines of a file or block belong to the one opened last. Checks
 * that need the whole text, such as counts against listed objects or a block left empty, wait for
 * the build.
 */
#include "lib/table/table_layout.h"
#include "lib/table/table_of_tables.h"
#include "text/assembly.h"

namespace qz::assembly {

// The first word is read without a test, so a faulty statement, which may have no words, must not
// get here. A statement of another kind returns true with nothing read, so the caller has to look
// at handled before it takes true as done.
bool read_load_fact(const statement& s, load_facts& f, mistake& m, bool& handled) {
  const std::string& key = s.words[0].text;
  handled = key == "base" || key == "end-record" || key == "check-words";
  if (!handled) return true;
  words_reader r(s, m);
  if (key == "base") {
    // The word none clears the value, which is not the same as leaving the statement out: without
    // a base line the base stays 0.
    return once(f.base_line, s, m) && r.number_or_none("a load address", 0, 0xFFFF, f.base) &&
           r.end();
  }
  if (key == "check-words") {
    if (!once(f.checks_line, s, m)) return false;
    if (r.take(kZeroChecksWord))
      f.checks = CheckWords::kZero;
    else if (!r.take(kComputedChecksWord))
      return r.fail(text_of(kTextReasons, TextReason::kChecksWord));
    return r.end();
  }
  return once(f.end_line, s, m) && r.number_or_none("an end value", 0, 0xFFFF, f.end_value) &&
         r.end();
}

// The rule of a file's bytes lines, for the reasons that find it broken.
constexpr const char* kBytesRule = text_of(kTextReasons, TextReason::kBytesRule);

namespace {

// The bytes line of the file that gives the entry's byte +offset.
int line_giving(const file_text& f, long offset) {
  // The lines cover the entry without overlap, so at most one of them holds the offset.
  for (const bytes_text& b : f.bytes) {
    if (offset >= b.offset && offset < b.offset + static_cast<long>(b.bytes.size())) return b.line;
  }
  // Needs at least one bytes line. The caller asks only about an offset below bytes_next, which is
  // above 0 only once a line has been stored.
  return f.bytes.back().line;
}

}  // namespace

bool entry_bytes_whole(const file_text& f, std::size_t k, mistake& m) {
  // bytes_next reaches kFileEntrySize only when both parts of the entry are complete. A file
  // without bytes lines passes too, as its entry is then zeros.
  if (f.bytes.empty() || f.bytes_next == static_cast<long>(kFileEntrySize)) return true;
  return refuse(m, f.bytes.back().line,
                say(format_of(kTextReasons, TextReason::kBytesShort), f.bytes_next, k, kBytesRule));
}

namespace {

bool is_application_word(const std::string& w) {
  // Must name the same keywords as application_reader::read. One that is not in this list would be
  // reported as unknown in a table of tables, not as a statement of the other kind.
  static const char* const words[] = {"name",    "table-number", "file-count", "file",
                                      "list-at", "field-count",  "bytes",      "field",
                                      "blocks",  "block",        "member",     "raw"};
  for (const char* k : words) {
    if (w == k) return true;
  }
  return false;
}

bool is_table_of_tables_word(const std::string& w) { return w == "slot" || w == "rest"; }

// Returns false in each case; the kind only decides which reason is given.
bool unknown_statement(const statement& s, mistake& m, table_kind kind) {
  const std::string& w = s.words[0].text;
  if (kind == table_kind::kApplication && is_table_of_tables_word(w)) {
    return refuse(m, s.line,
                  say(format_of(kTextReasons, TextReason::kOfTableOfTables), shown(w).c_str()));
  }
  if (kind == table_kind::kTableOfTables && is_application_word(w)) {
    return refuse(m, s.line,
                  say(format_of(kTextReasons, TextReason::kOfApplication), shown(w).c_str()));
  }
  return refuse(m, s.line,
                say(kind == table_kind::kApplication
                        ? format_of(kTextReasons, TextReason::kUnknownInApplication)
                        : format_of(kTextReasons, TextReason::kUnknownInTableOfTables),
                    shown(w).c_str()));
}

// Takes the flags in any order, and a repeated one changes nothing. It returns true only at the
// end of the line, so callers need no end check after it.
bool entry_flags(words_reader& r, std::uint8_t& b0) {
  for (;;) {
    if (r.at_end()) return true;
    if (r.take("aux"))
      b0 |= kAux;
    else if (r.take("bit5"))
      b0 |= kBit5;
    else
      return r.fail(text_of(kTextReasons, TextReason::kFlagOrEnd));
  }
}

class application_reader {
 public:
  application_reader(application_text& a, mistake& m) : a_(a), m_(m) {}

  bool read(const statement& s) {
    const std::string& key = s.words[0].text;
    words_reader r(s, m_);
    if (key == "name") {
      // The line is recorded before the rest is read, so a second name statement is refused
      // whatever it holds.
      if (!once(a_.name_line, s, m_) || !r.quoted(a_.name)) return false;
      if (a_.name.size() > kTableNameSize) {
        return refuse(m_, s.line,
                      say(format_of(kTextReasons, TextReason::kNameTooLong), a_.name.size()));
      }
      // Blanks are the default padding, so blank-padded is accepted but sets nothing.
      if (r.take("nul-padded"))
        a_.name_pad = 0;
      else
        r.take("blank-padded");
      return r.at_end() || r.fail(text_of(kTextReasons, TextReason::kPaddingOrEnd));
    }
    if (key == "table-number") {
      return once(a_.number_line, s, m_) && r.number_in("a table number", 0, 0xFFFF, a_.number) &&
             r.end();
    }
    if (key == "file-count") {
      // The count is a signed 16-bit word, so negative values are let in here. count_word later
      // decides whether one fits the files listed.
      return once(a_.count_line, s, m_) && r.number_in("a file count", -32768, 32767, a_.count) &&
             r.end();
    }
    if (key == "file") {
      // blocks_line is set by the blocks statement or by the first block, whichever comes first,
      // and either one closes the list of files.
      if (a_.blocks_line != 0) {
        return refuse(m_, s.line,
                      say(format_of(kTextReasons, TextReason::kFilesBeforeBlocks), a_.blocks_line));
      }
      // Files must be numbered without gaps: after two files only "file 3" is accepted, so a lost
      // or doubled file line shows up at the next one.
      if (!r.ordinal("file", static_cast<long>(a_.files.size()) + 1, 32767) || !r.end())
        return false;
      a_.files.emplace_back();
      a_.files.back().line = s.line;
      return true;
    }
    if (key == "list-at" || key == "field-count" || key == "bytes" || key == "field") {
      file_text* f = current_file(s);
      if (f == nullptr) return false;
      if (key == "list-at") {
        return once(f->list_line, s, m_) &&
               r.number_in("a field list offset", 0, 0xFFFF, f->list_at) && r.end();
      }
      if (key == "field-count") {
        return once(f->count_line, s, m_) &&
               r.number_in("a field count", -32768, 32767, f->count) && r.end();
      }
      if (key == "bytes") return read_entry_bytes(r, *f);
      return read_field(r, *f);
    }
    if (key == "blocks") {
      // This also refuses a blocks statement that follows a block, because the first block has set
      // blocks_line.
      if (a_.blocks_line != 0) {
        return refuse(m_, s.line,
                      say(format_of(kTextReasons, TextReason::kOneBlocks), a_.blocks_line));
      }
      // blocks_statement is set only here, so it still tells a written blocks line from a block
      // area that a block line opened.
      a_.blocks_line = a_.blocks_statement = s.line;
      if (r.take("at")) {
        long at = 0;
        if (!r.number_in("a block area offset", static_cast<long>(kHeaderSize), kImageSize, at))
          return false;
        a_.blocks_at = at;
      }
      return r.end();
    }
    if (key == "block") return read_block(r);
    if (key == "member") return read_member(r);
    if (key == "raw") {
      bytes_text b;
      b.line = s.line;
      // The offset is held only to the image size here, because the table's real length is not
      // known until the blocks are counted. The build checks it against the top.
      if (!r.number_in("an image offset", 0, kImageSize - 1, b.offset) ||
          !r.bytes(1, kImageSize, b.bytes) || !r.end()) {
        return false;
      }
      a_.raw.push_back(std::move(b));
      return true;
    }
    return unknown_statement(s, m_, table_kind::kApplication);
  }

 private:
  // Gives the file opened last, or null with the mistake set. The pointer goes into a_.files and
  // may not be kept past the next file statement, which can move the vector's contents.
  file_text* current_file(const statement& s) {
    const char* key = s.words[0].text.c_str();
    if (a_.blocks_line != 0) {
      refuse(m_, s.line,
             say(format_of(kTextReasons, TextReason::kWithinFile), key, a_.blocks_line));
      return nullptr;
    }
    if (a_.files.empty()) {
      refuse(m_, s.line, say(format_of(kTextReasons, TextReason::kFileFirst), key));
      return nullptr;
    }
    return &a_.files.back();
  }

  bool read_entry_bytes(words_reader& r, file_text& f) {
    bytes_text b;
    b.line = r.line();
    if (!r.offset("an offset in the file entry", 0, kFileEntrySize - 1, b.offset) ||
        !r.bytes(1, kFileEntrySize, b.bytes) || !r.end()) {
      return false;
    }
    // end is one past the last byte. A line must lie wholly before the list offset and field count
    // or wholly after them, since those two have statements of their own. With them at +8 to +11,
    // six bytes at +4 end at 10 and are refused.
    long end = b.offset + static_cast<long>(b.bytes.size());
    bool head = end <= static_cast<long>(kFieldListAt);
    bool tail =
        b.offset >= static_cast<long>(kFileEntryTailAt) && end <= static_cast<long>(kFileEntrySize);
    if (!head && !tail) {
      return refuse(m_, r.line(),
                    say(format_of(kTextReasons, TextReason::kBytesWithin), b.offset, end - 1));
    }
    // Once in order, so that a lost line leaves a gap where it was and a line of the
    // next file whose file line was lost goes over this one's.
    std::size_t k = a_.files.size();
    // Tested before the gap and overlap cases, so that a line too many is reported as such and not
    // as a repeat.
    if (f.bytes_next == static_cast<long>(kFileEntrySize)) {
      return refuse(m_, r.line(),
                    say(format_of(kTextReasons, TextReason::kBytesComplete), k, f.bytes.back().line,
                        b.offset));
    }
    // With bytes +0 to +7 read, the next line must begin at +12; one at +20 leaves a gap, and one
    // at +4 gives bytes again.
    if (b.offset > f.bytes_next) {
      return refuse(m_, r.line(),
                    say(format_of(kTextReasons, TextReason::kBytesGap), f.bytes_next, k, b.offset,
                        kBytesRule));
    }
    if (b.offset < f.bytes_next) {
      return refuse(m_, r.line(),
                    say(format_of(kTextReasons, TextReason::kBytesAgain), f.bytes_next, k, b.offset,
                        line_giving(f, b.offset), kBytesRule));
    }
    // A line that ends just before the list offset sends the next one past both words: eight bytes
    // at +0 make end 8 and bytes_next 12. From there 78 bytes end at 90, and the entry is
    // complete.
    f.bytes_next = end == static_cast<long>(kFieldListAt) ? static_cast<long>(kFileEntryTailAt) : end;
    f.bytes.push_back(std::move(b));
    return true;
  }

  bool read_field(words_reader& r, file_text& f) {
    if (!r.ordinal("field", static_cast<long>(f.fields.size()) + 1, 32767)) return false;
    field_text d;
    d.line = r.line();
    bool block = false, no_add = false, bytes = false;
    // The three parts may come in any order but only once each: a second "block" matches no branch
    // and ends in the failure below.
    while (!r.at_end()) {
      if (!block && r.take("block")) {
        std::optional<long> n;
        if (!r.number_or_none("a block number", 0, kMaxBlockNumber, n)) return false;
        // Block number and no-add bit share one byte, so they are joined with or, in whichever
        // order they come. "block none" adds 0, the same as leaving it out.
        d.block_byte = static_cast<std::uint8_t>(d.block_byte | n.value_or(0));
        block = true;
      } else if (!no_add && r.take("no-add")) {
        d.block_byte |= kNoAddBit;
        no_add = true;
      } else if (!bytes && r.take("bytes")) {
        // Both limits are the same, so exactly the bytes before the block byte must follow.
        if (!r.bytes(kBlockByteAt, kBlockByteAt, d.bytes)) return false;
        bytes = true;
      } else {
        return r.fail(text_of(kTextReasons, TextReason::kFieldWordOrEnd));
      }
    }
    // Added only once the whole line has been read, so a faulty one leaves no half-filled field.
    f.fields.push_back(std::move(d));
    return true;
  }

  bool read_block(words_reader& r) {
    if (!r.ordinal("block", static_cast<long>(a_.blocks.size()) + 1, 32767)) return false;
    // Without a blocks statement the first block opens the area, and no file statement may come
    // after it.
    if (a_.blocks_line == 0) a_.blocks_line = r.line();
    block_text b;
    b.line = r.line();
    if (r.take("reference")) {
      entry_text e{r.line()};
      long table = 0, block = 0;
      if (!r.expect("to") || !r.expect("table") ||
          !r.number_in("a table number", 0, kTableBits, table) || !r.expect("block") ||
          !r.number_in("a block number", 0, kMaxReferencedBlock, block)) {
        return false;
      }
      // A reference is the only entry of its block, so it is marked as the last at once. The place
      // that holds a member's file number holds the referenced block's number here.
      e.b[0] = static_cast<std::uint8_t>(table | kLast);
      e.b[kEntryFileAt] = static_cast<std::uint8_t>(block);
      if (!entry_flags(r, e.b[0])) return false;
      b.reference = true;
      b.entries.push_back(e);
    } else if (!r.at_end()) {
      return r.fail(text_of(kTextReasons, TextReason::kReferenceOrEnd));
    }
    // A plain block is stored without entries and waits for its member lines; the build refuses it
    // if none come.
    a_.blocks.push_back(std::move(b));
    return true;
  }

  bool read_member(words_reader& r) {
    if (a_.blocks.empty())
      return refuse(m_, r.line(), text_of(kTextReasons, TextReason::kBlockFirst));
    block_text& b = a_.blocks.back();
    // A reference takes its block from another table, so it cannot have members of its own.
    if (b.reference) {
      return refuse(
          m_, r.line(),
          say(format_of(kTextReasons, TextReason::kMembersOfReference), a_.blocks.size(), b.line));
    }
    entry_text e{r.line()};
    long table = 0, file = 0, field = 0;
    if (!r.expect("table") || !r.number_in("a table number", 0, kTableBits, table) ||
        !r.expect("file") || !r.number_in("a file number", 0, 255, file) || !r.expect("field") ||
        !r.number_in("a field number", 0, 255, field)) {
      return false;
    }
    // The last-entry mark is not set here, because another member may still follow; the build adds
    // it.
    e.b[0] = static_cast<std::uint8_t>(table);
    e.b[kEntryFileAt] = static_cast<std::uint8_t>(file);
    e.b[kEntryFieldAt] = static_cast<std::uint8_t>(field);
    if (!entry_flags(r, e.b[0])) return false;
    b.entries.push_back(e);
    return true;
  }

  application_text& a_;
  mistake& m_;
};

}  // namespace

bool read_application_statement(const statement& s, application_text& a, mistake& m) {
  // A new reader for each statement is enough, as what has been read so far is kept in a.
  return application_reader(a, m).read(s);
}

bool read_slot_statement(const statement& s, slots_text& st, mistake& m) {
  const std::string& key = s.words[0].text;
  words_reader r(s, m);
  if (key == "slot") {
    // Bytes are appended in the order of the text, so a slot after the rest would land in the
    // wrong place.
    if (st.rest_line != 0) {
      return refuse(m, s.line,
                    say(format_of(kTextReasons, TextReason::kSlotsBeforeRest), st.rest_line));
    }
    // Each slot adds exactly kSlotSize bytes, so the length gives the next number: with 2 *
    // kSlotSize bytes stored, "slot 3" is due.
    if (!r.ordinal("slot", static_cast<long>(st.bytes.size() / kSlotSize) + 1,
                   kImageSize / kSlotSize))
      return false;
    // A free slot is one whose prefix is two blanks; a quoted prefix must be exactly two bytes
    // long.
    std::string prefix = "  ";
    if (!r.take("free") && (!r.quoted(prefix) || prefix.size() != 2)) {
      return refuse(m, s.line, text_of(kTextReasons, TextReason::kPrefixWord));
    }
    std::vector<std::uint8_t> carried;
    // The bytes after the prefix are given in full or not at all. With none given they become
    // zeros, which keeps every slot the same length.
    if (!r.bytes(0, kSlotSize - 2, carried) || !r.end()) return false;
    if (!carried.empty() && carried.size() != kSlotSize - 2) {
      return refuse(m, s.line,
                    say(format_of(kTextReasons, TextReason::kCarriedBytes), carried.size()));
    }
    carried.resize(kSlotSize - 2, 0);
    st.bytes.push_back(static_cast<std::uint8_t>(prefix[0]));
    st.bytes.push_back(static_cast<std::uint8_t>(prefix[1]));
    st.bytes.insert(st.bytes.end(), carried.begin(), carried.end());
    st.last_slot_line = s.line;
    st.slot_lines.push_back(s.line);
    return true;
  }
  if (key == "rest") {
    std::vector<std::uint8_t> rest;
    // The rest is shorter than a slot, since kSlotSize bytes would make a slot of their own. It
    // gets no entry in slot_lines.
    if (!once(st.rest_line, s, m) || !r.bytes(1, kSlotSize - 1, rest) || !r.end()) return false;
    st.bytes.insert(st.bytes.end(), rest.begin(), rest.end());
    return true;
  }
  return unknown_statement(s, m, table_kind::kTableOfTables);
}

}  // namespace qz::assembly
