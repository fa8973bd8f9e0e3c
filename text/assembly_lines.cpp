/*
 * Splits a line of text into words and holds the small checks and message helpers that the
 * statement readers share. split_line makes the words, words_reader goes through them with
 * parse_number and is_byte, and a failure ends in refuse, which stores a message usually put
 * together by say. Nothing is remembered between calls except in the objects the caller passes.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "text/assembly.h"

namespace qz::assembly {

std::string say(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The first vsnprintf only measures, but it uses up args, so the second one needs its own copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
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
    // A # ends the line even in the middle of an unquoted word; inside quotes it is plain text.
    if (s[i] == '#') break;
    token t;
    if (s[i] != '"') {
      while (i < s.size() && !is_blank(s[i]) && s[i] != '#') t.text += s[i++];
      words.push_back(std::move(t));
      continue;
    }
    t.quoted = true;
    for (++i;;) {
      if (i >= s.size()) return refuse(m, line, text_of(kTextReasons, TextReason::kNoClosingQuote));
      char c = s[i++];
      if (c == '"') break;
      if (c != '\\') {
        t.text += c;
      } else if (i < s.size() && (s[i] == '"' || s[i] == '\\')) {
        t.text += s[i++];
      } else if (i + 2 < s.size() && s[i] == 'x' && hex_digit(s[i + 1]) >= 0 &&
                 hex_digit(s[i + 2]) >= 0) {
        // \x41 gives 4 * 16 + 1 = 65, the letter A.
        t.text += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
        i += 3;
      } else {
        return refuse(m, line, text_of(kTextReasons, TextReason::kBadEscape));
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
  // One to eight digits may follow the sign and prefix, leading zeros included: -0x10 gives -16
  // and 123456789 is refused. A bare 0x counts as decimal and fails at the x. On failure value is
  // left alone.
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
    s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c))
                               : say(format_of(kTextReasons, TextReason::kEscapedByte), c);
  }
  return s + (w.size() > 40 ? "...\"" : "\"");
}

bool is_byte(const token& t) {
  return !t.quoted && t.text.size() == 2 && hex_digit(t.text[0]) >= 0 && hex_digit(t.text[1]) >= 0;
}

bool once(int& seen, const statement& s, mistake& m) {
  if (seen != 0) {
    return refuse(m, s.line,
                  say(format_of(kTextReasons, TextReason::kOnce), s.words[0].text.c_str(), seen));
  }
  // Needs line numbers that start at 1, since 0 stands for not seen yet.
  seen = s.line;
  return true;
}

}  // namespace qz::assembly
