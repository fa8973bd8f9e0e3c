// The input of the whole-run fuzz target: a product directory, as images of its
// application tables, and the settings of the runs made on it.
//   byte 0     bits 0-4: a new number for the install run (0: none); bit 5: the
//              install's messages go to a redirected file; bit 6: the removal names
//              its application by number; bit 7: the copy for QZTBLDEL exists already
//   byte 1     bit k: the table of prefix k (QA, QB, ...) is registered in the table of
//              tables at the number its header holds
//   then up to kMaxTables tables, each a 2-byte little-endian length n and n bytes of
//   the image from address 0 (a length beyond the input takes what there is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::fuzz {

constexpr std::size_t kMaxTables = 6;
constexpr std::uint8_t kNewNumberBits = 0x1F;
constexpr std::uint8_t kRedirected = 0x20;
constexpr std::uint8_t kRemoveByNumber = 0x40;
constexpr std::uint8_t kCopyExists = 0x80;

struct ProductInput {
  std::uint8_t runs = 0;
  std::uint8_t registered = 0;
  std::vector<std::vector<std::uint8_t>> images;
};

// false when the input is shorter than its 2 leading bytes.
inline bool split_product(const std::uint8_t* data, std::size_t size, ProductInput& in) {
  if (size < 2) return false;
  in.runs = data[0];
  in.registered = data[1];
  in.images.clear();
  std::size_t at = 2;
  while (at + 2 <= size && in.images.size() < kMaxTables) {
    std::size_t n = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
    at += 2;
    if (n > size - at) n = size - at;
    in.images.emplace_back(data + at, data + at + n);
    at += n;
  }
  return true;
}

inline std::vector<std::uint8_t> join_product(const ProductInput& in) {
  std::vector<std::uint8_t> out{in.runs, in.registered};
  for (const std::vector<std::uint8_t>& image : in.images) {
    out.push_back(static_cast<std::uint8_t>(image.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(image.size() >> 8));
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}

}  // namespace qz::fuzz
