#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lib/format/bytes.h"
#include "lib/platform/dos.h"
#include "lib/rules/validate.h"
#include "lib/table/table_of_tables.h"
#include "lib/tool/rule_words.h"
#include "text/table_text.h"
#include "text/text_form.h"

namespace qz {
namespace {

using namespace text;

struct token {
  std::string text;
  bool quoted = false;
};

struct statement {
  int line = 0;
  std::vector<token> words;  // never empty, unless faulty
  bool faulty = false;       // a line whose words are wrong: it only holds its place
};

// A mistake in the text: where, and what was expected there.
struct mistake {
  int line = 0;
  std::string what;
};

std::string say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string say(const char* fmt, ...) {
  char buf[320];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

bool refuse(mistake& m, int line, std::string what) {
  m = {line, std::move(what)};
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into words; a quoted text is one word with its escapes resolved.
bool split_line(std::string_view s, int line, std::vector<token>& words, mistake& m) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_blank(s[i])) {
      ++i;
      continue;
    }
    if (s[i] == '#') break;
    token t;
    if (s[i] != '"') {
      while (i < s.size() && !is_blank(s[i]) && s[i] != '#') t.text += s[i++];
      words.push_back(std::move(t));
      continue;
    }
    t.quoted = true;
    for (++i;;) {
      if (i >= s.size()) return refuse(m, line, "expected the closing \" of a quoted text");
      char c = s[i++];
      if (c == '"') break;
      if (c != '\\') {
        t.text += c;
      } else if (i < s.size() && (s[i] == '"' || s[i] == '\\')) {
        t.text += s[i++];
      } else if (i + 2 < s.size() && s[i] == 'x' && hex_digit(s[i + 1]) >= 0 &&
                 hex_digit(s[i + 2]) >= 0) {
        t.text += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
        i += 3;
      } else {
        return refuse(m, line, "expected \\\", \\\\ or \\x with two hex digits after a backslash");
      }
    }
    words.push_back(std::move(t));
  }
  return true;
}

bool parse_number(std::string_view s, long& value) {
  std::size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  int radix = 10;
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    radix = 16;
    i += 2;
  }
  if (i >= s.size() || s.size() - i > 8) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    int d = hex_digit(s[i]);
    if (d < 0 || d >= radix) return false;
    v = v * radix + d;
  }
  value = negative ? -v : v;
  return true;
}

// A word for a message: quoted, control bytes escaped, long words cut.
std::string shown(std::string_view w) {
  std::string s = "\"";
  for (std::size_t i = 0; i < w.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : say("\\x%02X", c);
  }
  return s + (w.size() > 40 ? "...\"" : "\"");
}

bool is_byte(const token& t) {
  return !t.quoted && t.text.size() == 2 && hex_digit(t.text[0]) >= 0 && hex_digit(t.text[1]) >= 0;
}

// Reads the words of one statement after its keyword; each failure leaves the mistake
// with what was expected and what was found.
class words_reader {
 public:
  words_reader(const statement& s, mistake& m) : s_(s), m_(m) {}

  int line() const { return s_.line; }
  bool at_end() const { return i_ >= s_.words.size(); }
  bool take(const char* word) {
    if (at_end() || s_.words[i_].quoted || s_.words[i_].text != word) return false;
    ++i_;
    return true;
  }
  bool expect(const char* word) { return take(word) || fail(say("\"%s\"", word)); }
  bool number_in(const char* what, long lo, long hi, long& value) {
    return next_number(0, lo, hi, value) || fail(say("%s from %ld to %ld", what, lo, hi));
  }
  // A number, or the word `none` (no value).
  bool number_or_none(const char* what, long lo, long hi, std::optional<long>& value) {
    long v = 0;
    if (take("none"))
      value.reset();
    else if (next_number(0, lo, hi, v))
      value = v;
    else
      return fail(say("%s from %ld to %ld, or none", what, lo, hi));
    return true;
  }
  // An offset written +N.
  bool offset(const char* what, long lo, long hi, long& value) {
    return next_number('+', lo, hi, value) || fail(say("%s from +%ld to +%ld", what, lo, hi));
  }
  // Between lo and hi bytes.
  bool bytes(std::size_t lo, std::size_t hi, std::vector<std::uint8_t>& out) {
    out.clear();
    while (!at_end() && out.size() < hi && is_byte(s_.words[i_])) {
      const std::string& w = s_.words[i_++].text;
      out.push_back(static_cast<std::uint8_t>(hex_digit(w[0]) * 16 + hex_digit(w[1])));
    }
    if (out.size() >= lo) return true;
    if (!at_end()) return fail("a byte as two hex digits");
    std::string want = lo == hi ? say("%zu bytes", lo) : say("%zu to %zu bytes", lo, hi);
    return refuse(m_, s_.line, say("expected %s, found %zu", want.c_str(), out.size()));
  }
  bool quoted(std::string& out) {
    if (!at_end() && s_.words[i_].quoted) {
      out = s_.words[i_++].text;
      return true;
    }
    return fail("a quoted text");
  }
  // The number of the next object in a run numbered from 1.
  bool ordinal(const char* what, long expected, long hi) {
    long number = 0;
    if (!number_in(say("a %s number", what).c_str(), 1, hi, number)) return false;
    if (number == expected) return true;
    return refuse(m_, s_.line,
                  say("expected %s %ld (%ss are numbered in order from 1), found %s %ld", what,
                      expected, what, what, number));
  }
  bool end() { return at_end() || fail("the end of the line"); }
  bool fail(const std::string& expected) {
    std::string found = at_end() ? "the end of the line" : shown(s_.words[i_].text);
    return refuse(m_, s_.line, "expected " + expected + ", found " + found);
  }

 private:
  // The next word as a number between lo and hi, after the character `sign` if not 0.
  bool next_number(char sign, long lo, long hi, long& value) {
    if (at_end() || s_.words[i_].quoted) return false;
    std::string_view w = s_.words[i_].text;
    if (sign != 0) {
      if (w.size() < 2 || w[0] != sign) return false;
      w.remove_prefix(1);
    }
    long v = 0;
    if (!parse_number(w, v) || v < lo || v > hi) return false;
    value = v;
    ++i_;
    return true;
  }

  const statement& s_;
  mistake& m_;
  std::size_t i_ = 1;
};

// A statement that may appear once: its line, or 0.
bool once(int& seen, const statement& s, mistake& m) {
  if (seen != 0) {
    return refuse(
        m, s.line,
        say("one %s statement only (the first is on line %d)", s.words[0].text.c_str(), seen));
  }
  seen = s.line;
  return true;
}

// ---- The load facts, common to both kinds ----------------------------------------

struct load_facts {
  int base_line = 0;
  std::optional<long> base = 0L;  // none: a table of tables without data records
  int end_line = 0;
  std::optional<long> end_value;  // none: no end record
  int checks_line = 0;
  CheckWords checks = CheckWords::kComputed;
};

// base, end-record and check-words; `handled` is false for every other statement.
bool read_load_fact(const statement& s, load_facts& f, mistake& m, bool& handled) {
  const std::string& key = s.words[0].text;
  handled = key == "base" || key == "end-record" || key == "check-words";
  if (!handled) return true;
  words_reader r(s, m);
  if (key == "base") {
    return once(f.base_line, s, m) && r.number_or_none("a load address", 0, 0xFFFF, f.base) &&
           r.end();
  }
  if (key == "check-words") {
    if (!once(f.checks_line, s, m)) return false;
    if (r.take(kZeroChecksWord))
      f.checks = CheckWords::kZero;
    else if (!r.take(kComputedChecksWord))
      return r.fail("zero or computed");
    return r.end();
  }
  return once(f.end_line, s, m) && r.number_or_none("an end value", 0, 0xFFFF, f.end_value) &&
         r.end();
}

// ---- The end line: the text is whole, and nothing between is missing --------------

struct end_text {
  int line = 0;
  long files = 0, fields = 0, blocks = 0;  // an application table's
  long slots = 0;                          // a table of tables'
};

const char* end_form(table_kind kind) {
  return kind == table_kind::kApplication ? "\"end files N fields N blocks N\""
                                          : "\"end slots N\"";
}

bool read_end(const statement& s, table_kind kind, end_text& e, mistake& m) {
  words_reader r(s, m);
  e.line = s.line;
  if (kind == table_kind::kTableOfTables) {
    return r.expect("slots") && r.number_in("a count of slots", 0, kImageSize / kSlotSize, e.slots) &&
           r.end();
  }
  return r.expect("files") && r.number_in("a count of files", 0, 32767, e.files) &&
         r.expect("fields") && r.number_in("a count of fields", 0, 9999999, e.fields) &&
         r.expect("blocks") && r.number_in("a count of blocks", 0, kImageSize, e.blocks) &&
         r.end();
}

// A count of the end line against the statements the text holds.
bool count_holds(mistake& m, const end_text& e, const char* what, long said, std::size_t listed) {
  if (said == static_cast<long>(listed)) return true;
  return refuse(m, e.line,
                say("expected %ld %s%s, as the end line counts, found %zu: lines may be missing, "
                    "or the end line was not changed with the text",
                    said, what, said == 1 ? "" : "s", listed));
}

bool is_application_word(const std::string& w) {
  static const char* const words[] = {"name",    "table-number", "file-count", "file",
                                      "list-at", "field-count",  "bytes",      "field",
                                      "blocks",  "block",        "member",     "raw"};
  for (const char* k : words) {
    if (w == k) return true;
  }
  return false;
}

bool is_table_of_tables_word(const std::string& w) { return w == "slot" || w == "rest"; }

bool unknown_statement(const statement& s, mistake& m, table_kind kind) {
  const std::string& w = s.words[0].text;
  if (kind == table_kind::kApplication && is_table_of_tables_word(w)) {
    return refuse(m, s.line,
                  "expected a statement of an application table, found " + shown(w) +
                      ", which belongs to a table of tables");
  }
  if (kind == table_kind::kTableOfTables && is_application_word(w)) {
    return refuse(m, s.line,
                  "expected a statement of a table of tables, found " + shown(w) +
                      ", which belongs to an application table");
  }
  return refuse(m, s.line,
                "expected a statement (kind, base, end-record, " +
                    std::string(kind == table_kind::kApplication
                                    ? "name, table-number, file, field, blocks, block, member, raw"
                                    : "slot, rest") +
                    ", check-words, end), found " + shown(w));
}

// ---- Application tables ---------------------------------------------------------

struct bytes_text {
  int line = 0;
  long offset = 0;
  std::vector<std::uint8_t> bytes;
};

struct field_text {
  int line = 0;
  std::vector<std::uint8_t> bytes;  // empty when not given
  std::uint8_t block_byte = 0;
};

struct file_text {
  int line = 0;
  int list_line = 0;
  long list_at = 0;
  int count_line = 0;
  long count = 0;
  std::vector<bytes_text> bytes;
  std::vector<field_text> fields;
};

struct entry_text {
  int line = 0;
  std::uint8_t b[kEntrySize] = {};
};

struct block_text {
  int line = 0;
  bool reference = false;
  std::vector<entry_text> entries;
};

struct application_text {
  int name_line = 0;
  std::string name;
  std::uint8_t name_pad = ' ';
  int number_line = 0;
  long number = 0;
  int count_line = 0;
  long count = 0;
  std::vector<file_text> files;
  int blocks_line = 0;  // of the blocks statement, else of the first block
  std::optional<long> blocks_at;
  std::vector<block_text> blocks;
  std::vector<bytes_text> raw;
};

bool entry_flags(words_reader& r, std::uint8_t& b0) {
  for (;;) {
    if (r.at_end()) return true;
    if (r.take("aux"))
      b0 |= kAux;
    else if (r.take("bit5"))
      b0 |= kBit5;
    else
      return r.fail("aux, bit5 or the end of the line");
  }
}

class application_reader {
 public:
  application_reader(application_text& a, mistake& m) : a_(a), m_(m) {}

  bool read(const statement& s) {
    const std::string& key = s.words[0].text;
    words_reader r(s, m_);
    if (key == "name") {
      if (!once(a_.name_line, s, m_) || !r.quoted(a_.name)) return false;
      if (a_.name.size() > kTableNameSize) {
        return refuse(m_, s.line,
                      say("expected a name of at most 20 characters, found %zu", a_.name.size()));
      }
      if (r.take("nul-padded"))
        a_.name_pad = 0;
      else
        r.take("blank-padded");
      return r.at_end() || r.fail("nul-padded, blank-padded or the end of the line");
    }
    if (key == "table-number") {
      return once(a_.number_line, s, m_) && r.number_in("a table number", 0, 0xFFFF, a_.number) &&
             r.end();
    }
    if (key == "file-count") {
      return once(a_.count_line, s, m_) && r.number_in("a file count", -32768, 32767, a_.count) &&
             r.end();
    }
    if (key == "file") {
      if (a_.blocks_line != 0) {
        return refuse(
            m_, s.line,
            say("expected the files before the blocks, which begin on line %d", a_.blocks_line));
      }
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
      if (a_.blocks_line != 0) {
        return refuse(
            m_, s.line,
            say("one blocks statement, before the first block (the blocks begin on line %d)",
                a_.blocks_line));
      }
      a_.blocks_line = s.line;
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
  file_text* current_file(const statement& s) {
    const char* key = s.words[0].text.c_str();
    if (a_.blocks_line != 0) {
      refuse(m_, s.line,
             say("expected %s within a file, before the blocks, which begin on line %d", key,
                 a_.blocks_line));
      return nullptr;
    }
    if (a_.files.empty()) {
      refuse(m_, s.line, say("expected a file statement before %s", key));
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
    long end = b.offset + static_cast<long>(b.bytes.size());
    bool head = end <= static_cast<long>(kFieldListAt);
    bool tail =
        b.offset >= static_cast<long>(kFileEntryTailAt) && end <= static_cast<long>(kFileEntrySize);
    if (!head && !tail) {
      return refuse(m_, r.line(),
                    say("expected bytes within +0 to +7 or +12 to +89 of the file entry, "
                        "found +%ld to +%ld (+8 to +11 are given by list-at and field-count)",
                        b.offset, end - 1));
    }
    f.bytes.push_back(std::move(b));
    return true;
  }

  bool read_field(words_reader& r, file_text& f) {
    if (!r.ordinal("field", static_cast<long>(f.fields.size()) + 1, 32767)) return false;
    field_text d;
    d.line = r.line();
    bool block = false, no_add = false, bytes = false;
    while (!r.at_end()) {
      if (!block && r.take("block")) {
        std::optional<long> n;
        if (!r.number_or_none("a block number", 0, kMaxBlockNumber, n)) return false;
        d.block_byte = static_cast<std::uint8_t>(d.block_byte | n.value_or(0));
        block = true;
      } else if (!no_add && r.take("no-add")) {
        d.block_byte |= kNoAddBit;
        no_add = true;
      } else if (!bytes && r.take("bytes")) {
        if (!r.bytes(kBlockByteAt, kBlockByteAt, d.bytes)) return false;
        bytes = true;
      } else {
        return r.fail("block, no-add, bytes or the end of the line");
      }
    }
    f.fields.push_back(std::move(d));
    return true;
  }

  bool read_block(words_reader& r) {
    if (!r.ordinal("block", static_cast<long>(a_.blocks.size()) + 1, 32767)) return false;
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
      e.b[0] = static_cast<std::uint8_t>(table | kLast);
      e.b[kEntryFileAt] = static_cast<std::uint8_t>(block);
      if (!entry_flags(r, e.b[0])) return false;
      b.reference = true;
      b.entries.push_back(e);
    } else if (!r.at_end()) {
      return r.fail("\"reference\" or the end of the line");
    }
    a_.blocks.push_back(std::move(b));
    return true;
  }

  bool read_member(words_reader& r) {
    if (a_.blocks.empty()) return refuse(m_, r.line(), "expected a block statement before member");
    block_text& b = a_.blocks.back();
    if (b.reference) {
      return refuse(m_, r.line(),
                    say("expected no members in block %zu, a reference block (line %d)",
                        a_.blocks.size(), b.line));
    }
    entry_text e{r.line()};
    long table = 0, file = 0, field = 0;
    if (!r.expect("table") || !r.number_in("a table number", 0, kTableBits, table) ||
        !r.expect("file") || !r.number_in("a file number", 0, 255, file) || !r.expect("field") ||
        !r.number_in("a field number", 0, 255, field)) {
      return false;
    }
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

// The image being assembled: every byte remembers which statement gave it, so that two
// statements describing one byte differently are caught.
class image_builder {
 public:
  image_builder(long top, mistake& m) : top_(top), owner_(kImageSize, 0), m_(m) {}

  table_image& image() { return image_; }

  bool within(int line, const std::string& what, long at, long n) {
    if (at >= 0 && at + n <= top_) return true;
    return refuse(m_, line,
                  say("expected %s (0x%04lX to 0x%04lX) within the table, which ends at 0x%04lX",
                      what.c_str(), at, at + n - 1, top_));
  }

  bool place(int line, const std::string& what, long at, const std::uint8_t* p, std::size_t n) {
    if (!within(line, what, at, static_cast<long>(n))) return false;
    claims_.push_back({line, what});
    int me = static_cast<int>(claims_.size());
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t k = static_cast<std::size_t>(at) + i;
      if (owner_[k] != 0 && image_[k] != p[i]) {
        const claim& c = claims_[owner_[k] - 1];
        std::string other = c.line ? say("%s on line %d", c.what.c_str(), c.line) : c.what;
        return refuse(
            m_, line,
            say("expected %s to agree with %s, which gives byte 0x%04zX as %02X, not %02X",
                what.c_str(), other.c_str(), k, image_[k], p[i]));
      }
      image_[k] = p[i];
      owner_[k] = me;
    }
    return true;
  }

  bool place_word(int line, const std::string& what, long at, long value) {
    std::uint8_t w[2];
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
  word = static_cast<long>(listed);
  if (line == 0) return true;
  if (given < 0 && listed > 0) {
    return refuse(m, line,
                  say("expected no %ss with a negative %s-count, found one on line %d", what, what,
                      first_line));
  }
  if (given >= 0 && given != static_cast<long>(listed)) {
    return refuse(m, line,
                  say("expected %s-count %zu (the %ss listed) or a negative count, found %ld", what,
                      listed, what, given));
  }
  word = given;
  return true;
}

// Builds the table; byte_lines then gives, for each image byte, the line of the
// statement that gave it (0 for none).
bool build_application(const application_text& a, const load_facts& facts, int last_line,
                       table_file& t, std::vector<int>& byte_lines, mistake& m) {
  if (!facts.base || *facts.base != 0) {
    return refuse(m, facts.base_line,
                  "expected base 0x0000: an application table loads at address 0");
  }
  // Where everything lies.
  long files = 0;
  if (!count_word(m, a.count_line, "file", a.count, a.files.size(),
                  a.files.empty() ? 0 : a.files[0].line, files)) {
    return false;
  }
  list_cursor cursor(files);
  std::vector<long> lists, counts;
  for (const file_text& f : a.files) {
    long count = 0;
    if (!count_word(m, f.count_line, "field", f.count, f.fields.size(),
                    f.fields.empty() ? 0 : f.fields[0].line, count)) {
      return false;
    }
    long list = f.list_line ? f.list_at : cursor.at;
    if (list > 0xFFFF) {
      return refuse(m, f.line,
                    say("expected a field list that begins by 0xFFFF, found one at 0x%lX "
                        "(behind the list before it)",
                        list));
    }
    lists.push_back(list);
    counts.push_back(count);
    cursor.passed(list, count);
  }
  long area = a.blocks_at.value_or(cursor.at);
  if (area > static_cast<long>(kImageSize)) {
    return refuse(
        m, a.blocks_line ? a.blocks_line : last_line,
        say("expected the block area to begin within the 16384-byte image, found it at 0x%lX "
            "(behind the last field list); give blocks at",
            area));
  }
  long top = area;
  for (const block_text& b : a.blocks) {
    if (b.entries.empty()) return refuse(m, b.line, "expected at least one member in the block");
    for (const entry_text& e : b.entries) {
      top += static_cast<long>(kEntrySize);
      if (top > static_cast<long>(kImageSize)) {
        return refuse(
            m, e.line,
            "expected the table to fit in the 16384-byte image, but this entry passes its end");
      }
    }
  }

  // The bytes.
  image_builder out(top, m);
  const std::uint8_t* name = reinterpret_cast<const std::uint8_t*>(a.name.data());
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
    std::string file = say("file %zu", k + 1);
    long entry = static_cast<long>(file_entry_at(k + 1));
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
    if (counts[k] > 0 && !out.within(f.list_line ? f.list_line : f.line, file + "'s field list",
                                     lists[k], counts[k] * static_cast<long>(kFieldDescSize))) {
      return false;
    }
    for (std::size_t j = 0; j < f.fields.size(); ++j) {
      const field_text& d = f.fields[j];
      std::string field = say("field %zu of file %zu", j + 1, k + 1);
      long at = static_cast<long>(field_desc_at(static_cast<std::size_t>(lists[k]), j + 1));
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
      if (i + 1 == b.entries.size()) e[0] |= kLast;
      if (!out.place(b.entries[i].line, say("block %zu", n + 1), p, e, kEntrySize)) return false;
      p += static_cast<long>(kEntrySize);
    }
  }
  for (const bytes_text& b : a.raw) {
    if (!out.place(b.line, "the raw bytes", b.offset, b.bytes.data(), b.bytes.size())) return false;
  }

  t.image = out.image();
  t.base = 0;
  t.top = static_cast<std::uint16_t>(top);
  t.has_end = facts.end_value.has_value();
  t.end_value = static_cast<std::uint16_t>(facts.end_value.value_or(0));
  if (const char* fault = table_format_fault(t)) {
    return refuse(m, last_line, std::string("expected a well-formed table, but ") + fault);
  }
  byte_lines.assign(kImageSize, 0);
  for (std::size_t k = 0; k < static_cast<std::size_t>(top); ++k) byte_lines[k] = out.line_at(k);
  return true;
}

// ---- Tables of tables -----------------------------------------------------------

struct slots_text {
  std::vector<std::uint8_t> bytes;  // the slots, then the rest
  std::vector<int> slot_lines;      // of slot 1, 2, ...
  int last_slot_line = 0;
  int rest_line = 0;
};

bool read_slot_statement(const statement& s, slots_text& st, mistake& m) {
  const std::string& key = s.words[0].text;
  words_reader r(s, m);
  if (key == "slot") {
    if (st.rest_line != 0) {
      return refuse(m, s.line,
                    say("expected the slots before rest, which is on line %d", st.rest_line));
    }
    if (!r.ordinal("slot", static_cast<long>(st.bytes.size() / kSlotSize) + 1,
                   kImageSize / kSlotSize))
      return false;
    std::string prefix = "  ";
    if (!r.take("free") && (!r.quoted(prefix) || prefix.size() != 2)) {
      return refuse(m, s.line, "expected a prefix of two characters in quotes, or free");
    }
    std::vector<std::uint8_t> carried;
    if (!r.bytes(0, kSlotSize - 2, carried) || !r.end()) return false;
    if (!carried.empty() && carried.size() != kSlotSize - 2) {
      return refuse(m, s.line, say("expected 4 carried bytes, found %zu", carried.size()));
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
    if (!once(st.rest_line, s, m) || !r.bytes(1, kSlotSize - 1, rest) || !r.end()) return false;
    st.bytes.insert(st.bytes.end(), rest.begin(), rest.end());
    return true;
  }
  return unknown_statement(s, m, table_kind::kTableOfTables);
}

bool build_table_of_tables(const slots_text& st, const load_facts& facts, table_file& t,
                           mistake& m) {
  long count = static_cast<long>(st.bytes.size());
  if (count > static_cast<long>(kImageSize)) {
    return refuse(
        m, st.rest_line ? st.rest_line : st.last_slot_line,
        say("expected a table that fits in the 16384-byte image, found %ld bytes", count));
  }
  if (count > 0 && !facts.base) {
    return refuse(m, facts.base_line, "expected a load address after base: the table has slots");
  }
  long base = facts.base.value_or(0xFFFF);
  if (count > 0 && base + count > 0xFFFF) {
    return refuse(m, facts.base_line,
                  say("expected a base of at most 0x%04lX, so that the table's %ld bytes "
                      "end by address 0xFFFF",
                      0xFFFF - count, count));
  }
  for (std::size_t i = 0; i < st.bytes.size() && i < kImageSize; ++i) t.image[i] = st.bytes[i];
  t.base = static_cast<std::uint16_t>(base);
  t.top = static_cast<std::uint16_t>(count > 0 ? base + count : 0);
  t.has_end = facts.end_value.has_value();
  t.end_value = static_cast<std::uint16_t>(facts.end_value.value_or(0));
  return true;
}

// ---- What the tools would make of the table ---------------------------------------

// The error that fails validate_table, the last event it tells; nothing when it passes.
[[nodiscard]] std::optional<rule_event> validation_error(table_file& t) {
  rule_event_keeper told;
  if (validate_table(t, 0, &told) || told.events.empty()) return std::nullopt;
  return told.events.back();
}

// Whether the event tells a field by its descriptor (else an entry of a block).
[[nodiscard]] bool tells_a_field(RuleEvent kind) {
  return kind == RuleEvent::kBlockNumberTooLarge || kind == RuleEvent::kNoAddFieldListed ||
         kind == RuleEvent::kFieldNotListed;
}

// The file whose entry or field list makes the layout fault: the first n for which the
// table cut down to its first n files has that fault.
int layout_fault_line(const application_text& a, table_file& t, int fallback) {
  std::uint8_t count[2] = {t.image[kFileCountAt], t.image[kFileCountAt + 1]};
  int line = fallback;
  for (std::size_t n = 1; n <= a.files.size(); ++n) {
    put16(&t.image[kFileCountAt], static_cast<std::uint16_t>(n));
    if (table_layout_fault(t) != nullptr) {
      const file_text& f = a.files[n - 1];
      line = f.list_line ? f.list_line : f.line;
      break;
    }
  }
  t.image[kFileCountAt] = count[0];
  t.image[kFileCountAt + 1] = count[1];
  return line;
}

// The load checks that the install and remove tools make, then validate_table; the
// first that fails is told in the tools' words with the line it comes from.
void check_application(const application_text& a, const table_file& built,
                       const std::vector<int>& byte_lines, int fallback, table_assembly& out) {
  auto t = std::make_unique<table_file>(built);
  if (const char* fault = table_layout_fault(*t)) {
    out.refused_line = layout_fault_line(a, *t, a.blocks_line ? a.blocks_line : fallback);
    out.refusal = say("the tools would refuse this table (\"Table Format Error\"): %s", fault);
    return;
  }
  index_blocks(*t);
  std::optional<rule_event> error = validation_error(*t);
  if (!error) return;
  int line = 0;
  if (error->at != kNone) {
    // A field is told by its block byte, an entry by its first byte.
    std::size_t k =
        static_cast<std::size_t>(error->at) + (tells_a_field(error->kind) ? kBlockByteAt : 0);
    if (k < byte_lines.size()) line = byte_lines[k];
  }
  out.refused_line = line != 0 ? line : fallback;
  out.refusal = "the tools would refuse this table: " + rule_text(*error);
}

// Slots 1 to 31 as far as the table holds them: each free or holding a prefix as the
// tools store it, and no prefix in two of them.
void check_slots(const slots_text& st, table_assembly& out) {
  unsigned slots = static_cast<unsigned>(std::min<std::size_t>(kSlotCount, st.slot_lines.size()));
  const std::uint8_t* im = st.bytes.data();
  for (unsigned k = 1; k <= slots; ++k) {
    if (slot_is_free(im, k)) continue;
    const std::uint8_t* p = im + slot_offset(k);
    std::string two(reinterpret_cast<const char*>(p), 2);
    std::string why;
    if (!is_dos_name_char(p[0]) || !is_dos_name_char(p[1])) {
      why = say("expected slot %u to hold a prefix (two characters of a DOS name) or two "
                "spaces, found %s, which names no application",
                k, shown(two).c_str());
    } else if (two[0] != dos_upper(two[0]) || two[1] != dos_upper(two[1])) {
      why = say("expected slot %u to hold its prefix in capitals, as the tools store it, found "
                "%s, which QZTBLINS and QZTBLDEL do not find",
                k, shown(two).c_str());
    }
    for (unsigned j = 1; why.empty() && j < k; ++j) {
      if (slot_holds(im, j, two.c_str(), LetterCase::kExact)) {
        why = say("expected each prefix in one slot, found %s in slots %u and %u: QZTBLREM and "
                  "QZTBLDEL act on slot %u only, and QZTBLINS refuses %s under either number",
                  shown(two).c_str(), j, k, j, two.c_str());
      }
    }
    if (!why.empty()) {
      out.refused_line = st.slot_lines[k - 1];
      out.refusal = "the tools would misread this table: " + why;
      return;
    }
  }
}

}  // namespace

table_assembly assemble_table_text(std::string_view text, table_kind kind, bool forced) {
  table_assembly out;
  auto fail = [&](const mistake& m) {
    out.line = m.line;
    out.error = m.what;
    return out;
  };
  // The lines into statements. Mistakes in their words wait until the text is known to
  // be whole, so that a text cut inside a line is told as cut.
  std::vector<statement> statements;
  std::optional<mistake> first_mistake, error_line;
  int kind_line = 0;
  int line = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // left by some editors
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string_view::npos) to = text.size();
    statement s;
    s.line = ++line;
    mistake m;
    bool ok = split_line(text.substr(from, to - from), line, s.words, m);
    from = to + 1;
    if (ok && s.words.empty()) continue;
    const token* key = ok ? &s.words[0] : nullptr;
    if (ok && key->quoted) {
      ok = refuse(m, line, "expected a statement, found a quoted text");
    } else if (ok && (key->text == "error" || key->text == "error:")) {
      if (!error_line) {
        error_line = mistake{line,
                             "expected a table, found the error line of a malformed file: mend "
                             "the table, then delete this line"};
      }
      continue;
    } else if (ok && key->text == "kind") {
      words_reader r(s, m);
      table_kind said = kind;
      ok = once(kind_line, s, m);
      if (ok && r.take(kApplicationWord))
        said = table_kind::kApplication;
      else if (ok && r.take(kTableOfTablesWord))
        said = table_kind::kTableOfTables;
      else if (ok)
        ok = r.fail("application-table or table-of-tables");
      ok = ok && r.end();
      if (ok && forced && said != kind) {
        const char* want = kind == table_kind::kApplication ? kApplicationWord : kTableOfTablesWord;
        const char* found =
            said == table_kind::kApplication ? kApplicationWord : kTableOfTablesWord;
        ok = refuse(m, line, say("expected kind %s, as the switch asks, found %s", want, found));
      }
      kind = said;
    }
    if (!ok) {
      if (!first_mistake) first_mistake = m;
      s.faulty = true;
    }
    statements.push_back(std::move(s));
  }

  if (error_line) return fail(*error_line);
  // An empty text is far more likely a failed pipe or the wrong file than a table.
  if (statements.empty()) {
    return fail({line > 0 ? line : 1, "expected the statements of a table, found none"});
  }
  std::size_t end_at = 0;
  auto is_end = [](const statement& s) { return !s.faulty && s.words[0].text == kEndWord; };
  while (end_at < statements.size() && !is_end(statements[end_at])) ++end_at;
  if (end_at == statements.size()) {
    return fail({line, say("expected the end line (%s) as the last statement, found the end of "
                           "the text: it may have been cut short",
                           end_form(kind))});
  }
  if (end_at + 1 < statements.size()) {
    const statement& after = statements[end_at + 1];
    std::string found = after.faulty ? "" : ", found " + shown(after.words[0].text);
    return fail({after.line, say("expected nothing after the end line (line %d)%s",
                                 statements[end_at].line, found.c_str())});
  }
  if (first_mistake) return fail(*first_mistake);

  mistake m;
  end_text end;
  if (!read_end(statements.back(), kind, end, m)) return fail(m);
  statements.pop_back();
  load_facts facts;
  application_text a;
  application_reader reader(a, m);
  slots_text st;
  for (const statement& s : statements) {
    if (s.words[0].text == "kind") continue;
    bool handled = false;
    bool ok = read_load_fact(s, facts, m, handled);
    if (ok && !handled) {
      ok = kind == table_kind::kApplication ? reader.read(s) : read_slot_statement(s, st, m);
    }
    if (!ok) return fail(m);
  }
  auto t = std::make_unique<table_file>();
  std::vector<int> byte_lines;
  bool ok = false;
  if (kind == table_kind::kApplication) {
    std::size_t fields = 0;
    for (const file_text& f : a.files) fields += f.fields.size();
    ok = build_application(a, facts, line, *t, byte_lines, m) &&
         count_holds(m, end, "file", end.files, a.files.size()) &&
         count_holds(m, end, "field", end.fields, fields) &&
         count_holds(m, end, "block", end.blocks, a.blocks.size());
  } else {
    ok = build_table_of_tables(st, facts, *t, m) &&
         count_holds(m, end, "slot", end.slots, st.slot_lines.size());
  }
  if (!ok) return fail(m);
  std::uint16_t count = t->top > t->base ? static_cast<std::uint16_t>(t->top - t->base) : 0;
  out.file = encode_load_file(t->image.data(), count, t->base, t->has_end, t->end_value,
                              facts.checks);
  if (kind == table_kind::kApplication)
    check_application(a, *t, byte_lines, end.line, out);
  else
    check_slots(st, out);
  return out;
}

}  // namespace qz
