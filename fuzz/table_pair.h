// The input of the table-pair fuzz target: one control byte, a 2-byte little-endian
// length n, then n bytes of the first application table's image and the rest as the
// second one's. Control bits 0-4 give a new application number (0: none) and bit 5
// names the table that gets it (0: the first, 1: the second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::fuzz {

constexpr std::uint8_t kRenumberBits = 0x1F;
constexpr std::uint8_t kRenumberSecond = 0x20;

struct TablePair {
  std::uint8_t control = 0;
  const std::uint8_t* first = nullptr;
  std::size_t first_size = 0;
  const std::uint8_t* second = nullptr;
  std::size_t second_size = 0;
};

// Splits an input; a length beyond the input takes what there is, and the second
// image is then empty. false when the input is shorter than its 3 leading bytes.
inline bool split_pair(const std::uint8_t* data, std::size_t size, TablePair& pair) {
  if (size < 3) return false;
  pair.control = data[0];
  std::size_t n = static_cast<std::size_t>(data[1] | (data[2] << 8));
  if (n > size - 3) n = size - 3;
  pair.first = data + 3;
  pair.first_size = n;
  pair.second = data + 3 + n;
  pair.second_size = size - 3 - n;
  return true;
}

inline std::vector<std::uint8_t> join_pair(std::uint8_t control,
                                           const std::vector<std::uint8_t>& first,
                                           const std::vector<std::uint8_t>& second) {
  std::vector<std::uint8_t> out{control, static_cast<std::uint8_t>(first.size() & 0xFF),
                                static_cast<std::uint8_t>(first.size() >> 8)};
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

}  // namespace qz::fuzz
