// The shape of a message table: each program, and each group of the library's
// messages, keeps every message it prints in one table, a row per message with its
// name (an enum class) beside its format string, byte for byte as it is printed.
// The code names the message; the manual-page tests read the tables.
//
//   print(out, format_of(kUndoMessages, UndoMessage::kRestored), path);
//   put(out, text_of(kUndoMessages, UndoMessage::kUsage));
//
// Both lookups happen at compile time, so GCC checks print's arguments against the
// format in the table (its -Wformat follows a constant format), and a message that has
// no row, or rows out of the order of their names, does not compile.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qz {

template <typename Name>
struct message {
  Name name;
  const char* format;  // the whole message, its line end included where it has one
};

// Whether row i of table is the row of the name whose value is i, for every row.
template <typename Name, std::size_t N>
consteval bool in_order(const message<Name> (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].name) != i) return false;
  }
  return true;
}

// The format of a message, for print.
template <typename Name, std::size_t N>
consteval const char* format_of(const message<Name> (&table)[N], Name name) {
  return table[static_cast<std::size_t>(name)].format;
}

// The text of a message without conversions, for put; one with a '%' does not compile
// (put would show "%%" as it stands).
template <typename Name, std::size_t N>
consteval const char* text_of(const message<Name> (&table)[N], Name name) {
  const char* text = table[static_cast<std::size_t>(name)].format;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%') throw "a message with a conversion is printed with print and format_of";
  }
  return text;
}

// The formats of a table, for the tests that read the tables.
template <typename Name, std::size_t N>
std::vector<std::string_view> formats_of(const message<Name> (&table)[N]) {
  std::vector<std::string_view> out;
  for (const message<Name>& m : table) out.emplace_back(m.format);
  return out;
}

}  // namespace qz
