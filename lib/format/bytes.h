// Little-endian 16-bit words inside a byte buffer, and names from a file's bytes as
// messages show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

inline std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// At most N bytes of a name taken from a file, up to its first NUL, as messages print
// it: each control byte (below 0x20, and 0x7F) shows as '?', so that no name can end a
// line of the messages or send an escape sequence to a terminal.
// Below 0x20, and 0x7F: what a message never prints as it is.
constexpr bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

template <std::size_t N>
struct shown_text {
  char text[N + 1] = {};
};

template <std::size_t N>
shown_text<N> shown(const void* name) {
  shown_text<N> s;
  const auto* p = static_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < N && p[i] != 0; ++i) {
    s.text[i] = is_control_byte(p[i]) ? '?' : static_cast<char>(p[i]);
  }
  return s;
}

// A name or line of any length (a file name, a recorded command line) as messages
// print it: each control byte, NUL included, shows as '?'.
inline std::string masked(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
  }
  return s;
}

}  // namespace qz
