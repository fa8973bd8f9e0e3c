#include "tests/man/message_templates.h"

#include <cctype>
#include <set>

namespace qz::test {
namespace {

// host_note prints the notes that follow failure messages on standard error: their
// forms are listed in the pages as the messages are.
const std::set<std::string, std::less<>> kOutputCalls = {
    "print", "put", "printed", "fprintf", "printf", "dprintf", "vfprintf", "fputs", "puts",
    "host_note"};

// What QZTBLTXT makes its reasons with (text/assembly.h).
const std::set<std::string, std::less<>> kReasonCalls = {"say", "refuse", "fail"};

bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct token {
  enum kind { kIdent, kString, kPunct } kind;
  std::string text;  // the identifier, the decoded literal, or the character
  int line;
};

int hex_value(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (!std::isxdigit(u)) return -1;
  return std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
}

// Decodes the body of an ordinary string literal from s[i] (after the opening quote)
// up to its closing quote; i ends behind it.
std::string decode_literal(std::string_view s, std::size_t& i, int& line) {
  std::string out;
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c == '\n') ++line;
    if (c != '\\' || i >= s.size()) {
      out += c;
      continue;
    }
    char e = s[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'x': {
        int v = 0;
        while (i < s.size() && hex_value(s[i]) >= 0) v = v * 16 + hex_value(s[i++]);
        out += static_cast<char>(v);
        break;
      }
      case '\n': ++line; break;  // a continued line
      default:
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
            v = v * 8 + (s[i++] - '0');
          out += static_cast<char>(v);
        } else {
          out += e;  // \\ \" \' \?
        }
    }
  }
  ++i;  // the closing quote
  return out;
}

std::vector<token> tokens(std::string_view s) {
  std::vector<token> out;
  int line = 1;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      std::size_t end = s.find("*/", i + 2);
      end = end == std::string_view::npos ? s.size() : end + 2;
      for (; i < end; ++i) line += s[i] == '\n';
    } else if (c == '"') {
      int start = line;
      ++i;
      out.push_back({token::kString, decode_literal(s, i, line), start});
    } else if (c == '\'') {
      // A character literal, or a digit separator inside a number: neither says a word.
      ++i;
      while (i < s.size() && s[i] != '\'' && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      ++i;
    } else if (is_ident(c)) {
      std::size_t j = i;
      while (j < s.size() && is_ident(s[j])) ++j;
      std::string word(s.substr(i, j - i));
      i = j;
      if (i < s.size() && s[i] == '"' && (word == "R" || word == "u8R" || word == "LR")) {
        // A raw literal: R"delim( ... )delim".
        std::size_t open = s.find('(', i);
        std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
        std::size_t end = s.find(close, open);
        int start = line;
        std::string body(s.substr(open + 1, end - open - 1));
        for (char b : body) line += b == '\n';
        out.push_back({token::kString, body, start});
        i = end + close.size();
      } else if (i < s.size() && s[i] == '"' && (word == "u8" || word == "L" || word == "u")) {
        int start = line;
        ++i;
        out.push_back({token::kString, decode_literal(s, i, line), start});
      } else {
        out.push_back({token::kIdent, word, line});
      }
    } else {
      out.push_back({token::kPunct, std::string(1, c), line});
      ++i;
    }
  }
  return out;
}

// The length of the printf conversion at t[i] ('%'), 0 when there is none.
std::size_t conversion_length(std::string_view t, std::size_t i) {
  std::size_t j = i + 1;
  while (j < t.size() && std::string_view("-+ #0'").find(t[j]) != std::string_view::npos) ++j;
  while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '*')) ++j;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '*')) ++j;
  }
  while (j < t.size() && std::string_view("hlLqjzt").find(t[j]) != std::string_view::npos) ++j;
  if (j < t.size() && std::string_view("diouxXcsfFeEgGpaA").find(t[j]) != std::string_view::npos)
    return j + 1 - i;
  return 0;
}

// A template in pieces: literal text, and words (conversions) between them.
struct piece {
  bool word;
  std::string text;  // a literal piece's characters
  bool may_be_empty = false;
};

std::vector<piece> pieces(std::string_view templ) {
  std::vector<piece> out;
  std::string literal;
  for (std::size_t i = 0; i < templ.size();) {
    if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    std::size_t n = templ[i] == '%' ? conversion_length(templ, i) : 0;
    if (n == 0) {
      literal += templ[i++];
      continue;
    }
    if (!literal.empty()) out.push_back({false, literal});
    literal.clear();
    bool glued_before = i > 0 && templ[i - 1] != ' ';
    bool glued_after = i + n < templ.size() && templ[i + n] != ' ';
    out.push_back({true, "", glued_before || glued_after});
    i += n;
  }
  if (!literal.empty()) out.push_back({false, literal});
  return out;
}

bool is_blank(char c) { return c == ' '; }

// Whether the pieces from k on match text from position at.
bool match_from(std::string_view text, std::size_t at, const std::vector<piece>& ps,
                std::size_t k) {
  if (k == ps.size()) return true;
  const piece& p = ps[k];
  if (!p.word) {
    return text.substr(at, p.text.size()) == p.text && match_from(text, at + p.text.size(), ps, k + 1);
  }
  // A placeholder of the page: no brackets, quotes or commas in it, and no
  // punctuation at its end, so that the last word of a sentence does not count.
  std::size_t end = at;
  while (end < text.size() && !is_blank(text[end]) &&
         std::string_view("()[]{},;\"'`").find(text[end]) == std::string_view::npos)
    ++end;
  // Every length from the longest word down: the next literal may begin inside it.
  for (std::size_t len = end - at + 1; len-- > 0;) {
    if (len == 0 && !p.may_be_empty) break;
    if (len > 0 && std::string_view(".:;!?").find(text[at + len - 1]) != std::string_view::npos)
      continue;
    if (match_from(text, at + len, ps, k + 1)) return true;
  }
  return false;
}

// The literals of the calls of the functions named in calls; a call inside another is
// read on its own.
std::vector<message_template> templates_of(std::string_view source,
                                           const std::set<std::string, std::less<>>& calls) {
  std::vector<token> ts = tokens(source);
  std::vector<message_template> out;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    if (ts[i].kind != token::kIdent || !calls.contains(ts[i].text)) continue;
    if (ts[i + 1].text != "(" || ts[i + 1].kind != token::kPunct) continue;
    int depth = 0;
    message_template current;
    bool in_run = false;
    auto finish = [&] {
      if (in_run) {
        std::string words = plain_words(current.text);
        bool says_something = false;
        for (const piece& p : pieces(words)) {
          if (!p.word && p.text.find_first_not_of(' ') != std::string::npos) says_something = true;
        }
        if (says_something) out.push_back(current);
      }
      in_run = false;
      current = {};
    };
    for (std::size_t j = i + 1; j < ts.size(); ++j) {
      const token& t = ts[j];
      // Literals handed to a nested call are its arguments, not a message.
      if (t.kind == token::kString && depth == 1) {
        if (!in_run) current.line = t.line;
        current.text += t.text;
        in_run = true;
        continue;
      }
      finish();
      if (t.kind != token::kPunct) continue;
      if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
      if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
      if (depth == 0) break;
    }
    finish();
  }
  return out;
}

}  // namespace

std::vector<message_template> message_templates(std::string_view source) {
  return templates_of(source, kOutputCalls);
}

std::vector<message_template> reason_templates(std::string_view source) {
  return templates_of(source, kReasonCalls);
}

std::string plain_words(std::string_view rendered) {
  std::string out;
  bool blank = true;  // drops leading blanks
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    char c = rendered[i];
    if (i + 1 < rendered.size() && rendered[i + 1] == '\b') {
      ++i;  // "x\bx" (bold) and "_\bx" (underline) are x
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!blank) out += ' ';
      blank = true;
      continue;
    }
    out += c;
    blank = false;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool shows_template(std::string_view text, std::string_view templ) {
  std::string t = plain_words(text);
  std::vector<piece> ps = pieces(plain_words(templ));
  if (ps.empty()) return true;
  for (std::size_t at = 0; at <= t.size(); ++at) {
    if (match_from(t, at, ps, 0)) return true;
  }
  return false;
}

}  // namespace qz::test
