// The pieces of QZTBLTXT's reading of a text back into a table file
// (assemble_table_text, table_text.h), by job: the words of a line (assembly_lines.cpp),
// the statements of each kind of table (assembly_statements.cpp), the end line
// (assembly_end.cpp), the image they build (assembly_image.cpp), and what the tools
// would make of it (table_assemble.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/format/load_format.h"
#include "lib/table/table_image.h"
#include "text/table_text.h"
#include "text/text_form.h"
#include "text/text_messages.h"

namespace qz::assembly {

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

// A reason, or a part of one, from its format in kTextReasons (text/text_messages.h).
std::string say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Sets the mistake; false.
bool refuse(mistake& m, int line, std::string what);
int hex_digit(char c);
bool is_blank(char c);
// Splits one line into words; a quoted text is one word with its escapes resolved.
bool split_line(std::string_view s, int line, std::vector<token>& words, mistake& m);
bool parse_number(std::string_view s, long& value);
// A word for a message: quoted, control bytes escaped, long words cut.
std::string shown(std::string_view w);
bool is_byte(const token& t);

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
  bool expect(const char* word) {
    return take(word) || fail(say(format_of(kTextReasons, TextReason::kWord), word));
  }
  bool number_in(const char* what, long lo, long hi, long& value) {
    return next_number(0, lo, hi, value) ||
           fail(say(format_of(kTextReasons, TextReason::kNumberFromTo), what, lo, hi));
  }
  // A number, or the word `none` (no value).
  bool number_or_none(const char* what, long lo, long hi, std::optional<long>& value) {
    long v = 0;
    if (take("none"))
      value.reset();
    else if (next_number(0, lo, hi, v))
      value = v;
    else
      return fail(say(format_of(kTextReasons, TextReason::kNumberOrNone), what, lo, hi));
    return true;
  }
  // An offset written +N.
  bool offset(const char* what, long lo, long hi, long& value) {
    return next_number('+', lo, hi, value) ||
           fail(say(format_of(kTextReasons, TextReason::kOffsetFromTo), what, lo, hi));
  }
  // Between lo and hi bytes.
  bool bytes(std::size_t lo, std::size_t hi, std::vector<std::uint8_t>& out) {
    out.clear();
    while (!at_end() && out.size() < hi && is_byte(s_.words[i_])) {
      const std::string& w = s_.words[i_++].text;
      out.push_back(static_cast<std::uint8_t>(hex_digit(w[0]) * 16 + hex_digit(w[1])));
    }
    if (out.size() >= lo) return true;
    if (!at_end()) return fail(text_of(kTextReasons, TextReason::kByteWord));
    std::string want = lo == hi ? say(format_of(kTextReasons, TextReason::kByteCount), lo)
                                : say(format_of(kTextReasons, TextReason::kByteCounts), lo, hi);
    return refuse(m_, s_.line,
                  say(format_of(kTextReasons, TextReason::kBytesFound), want.c_str(), out.size()));
  }
  bool quoted(std::string& out) {
    if (!at_end() && s_.words[i_].quoted) {
      out = s_.words[i_++].text;
      return true;
    }
    return fail(text_of(kTextReasons, TextReason::kQuotedText));
  }
  // The number of the next object in a run numbered from 1.
  bool ordinal(const char* what, long expected, long hi) {
    long number = 0;
    if (!number_in(say(format_of(kTextReasons, TextReason::kNumberOf), what).c_str(), 1, hi,
                   number))
      return false;
    if (number == expected) return true;
    return refuse(
        m_, s_.line,
        say(format_of(kTextReasons, TextReason::kOutOfOrder), what, expected, what, what, number));
  }
  bool end() { return at_end() || fail(text_of(kTextReasons, TextReason::kEndOfLine)); }
  bool fail(const std::string& expected) {
    std::string found =
        at_end() ? text_of(kTextReasons, TextReason::kEndOfLine) : shown(s_.words[i_].text);
    return refuse(
        m_, s_.line,
        say(format_of(kTextReasons, TextReason::kExpectedFound), expected.c_str(), found.c_str()));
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
bool once(int& seen, const statement& s, mistake& m);

// ---- The statements ---------------------------------------------------------------

struct load_facts {
  int base_line = 0;
  std::optional<long> base = 0L;  // none: a table of tables without data records
  int end_line = 0;
  std::optional<long> end_value;  // none: no end record
  int checks_line = 0;
  CheckWords checks = CheckWords::kComputed;
};

// base, end-record and check-words; `handled` is false for every other statement.
bool read_load_fact(const statement& s, load_facts& f, mistake& m, bool& handled);

struct end_text {
  int line = 0;
  long files = 0, fields = 0, blocks = 0;  // an application table's
  long members = 0, raws = 0;              // its lines of those kinds
  long slots = 0;                          // a table of tables'
  long rests = 0;                          // its rest lines
  // Whether the end line gives the counts of members and raw lines (rest lines); an
  // earlier QZTBLTXT printed it without them.
  bool whole = false;
};

const char* end_form(table_kind kind);
bool read_end(const statement& s, table_kind kind, end_text& e, mistake& m);
// A count of the end line against the statements the text holds.
bool count_holds(mistake& m, const end_text& e, const char* what, long said, std::size_t listed);
// A statement whose default would not be what the printer wrote, so that its loss would
// change the table unseen: `line` is where the text gives it, 0 when it does not.
bool statement_given(mistake& m, const end_text& e, table_kind kind, const char* what, int line);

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
  // The bytes lines give the entry's bytes +0 to +7 and +12 to +89 once each, in order,
  // or none of them (an entry of zeros): the offset the next one begins at.
  long bytes_next = 0;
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
  int blocks_line = 0;       // of the blocks statement, else of the first block
  int blocks_statement = 0;  // of the blocks statement, or 0
  std::optional<long> blocks_at;
  std::vector<block_text> blocks;
  std::vector<bytes_text> raw;
};

// One statement of an application table (not a load fact, kind or end).
bool read_application_statement(const statement& s, application_text& a, mistake& m);

struct slots_text {
  std::vector<std::uint8_t> bytes;  // the slots, then the rest
  std::vector<int> slot_lines;      // of slot 1, 2, ...
  int last_slot_line = 0;
  int rest_line = 0;
};

// One statement of a table of tables (not a load fact, kind or end).
bool read_slot_statement(const statement& s, slots_text& st, mistake& m);

// Whether the file's bytes lines went on to the end of its entry (the file k, from 1).
bool entry_bytes_whole(const file_text& f, std::size_t k, mistake& m);

// ---- The image ---------------------------------------------------------------------

// Builds the table; byte_lines then gives, for each image byte, the line of the
// statement that gave it (0 for none).
bool build_application(const application_text& a, const load_facts& facts, int last_line,
                       table_file& t, std::vector<int>& byte_lines, mistake& m);
bool build_table_of_tables(const slots_text& st, const load_facts& facts, table_file& t,
                           mistake& m);

}  // namespace qz::assembly
