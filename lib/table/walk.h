// The two whole-table walks of the install tool: every field descriptor of every
// file, and every entry of every regular block in the order the blocks lie.
#pragma once

#include <array>
#include <bitset>

#include "lib/table/table_image.h"

namespace qz {

// Calls visit(file, field, descriptor) for file 1 to file_count and, within a file,
// field 1, 2, ... for as long as the file has a descriptor; stops early when visit
// gives false. Gives false when visit stopped it.
template <class Visit>
bool for_each_field(const table_image& image, Visit visit) {
  for (int file = 1; file <= file_count(image); ++file) {
    for (int field = 1;; ++field) {
      position d = find_field(image, file, field);
      if (d == kNone) break;
      if (!visit(file, field, d)) return false;
    }
  }
  return true;
}

// Calls visit(block number, entry position, decoded entry) for each entry of each
// regular block, from block 1 on, walking the block area once from first_block; an
// entry lies wholly below top. Stops early when visit gives false, and then gives
// false. T is table_file or const table_file.
template <class T, class Visit>
bool for_each_member(T& t, Visit visit) {
  position b = t.first_block;
  for (int block = 1; block <= t.block_count && b + static_cast<position>(kEntrySize) <= t.top;
       ++block, b = next_block(t, b)) {
    if (is_reference_block(t, b)) continue;
    for (position p = b; p + static_cast<position>(kEntrySize) <= t.top; p += kEntrySize) {
      block_entry e;
      decode_entry(t, p, e);
      if (!visit(static_cast<unsigned>(block), p, e)) return false;
      if (e.last) break;
    }
  }
  return true;
}

// Where blocks begin, found in one walk, for the blocks that a block byte (1 to 127)
// or a reference block's file byte (1 to 255) can name: at[n] for n from 1 to count,
// count being block_count or 255, whichever is less. The passes look blocks up here
// instead of walking from first_block for every field.
struct block_starts {
  std::array<position, kMaxReferencedBlock + 1> at{};
  int count = 0;
};

inline block_starts find_block_starts(const table_file& t) {
  block_starts s;
  position b = t.first_block;
  while (s.count < t.block_count && s.count < static_cast<int>(kMaxReferencedBlock) &&
         b + static_cast<position>(kEntrySize) <= t.top) {
    s.at[++s.count] = b;
    b = next_block(t, b);
  }
  return s;
}

// Block n, or kNone when the table has no block n.
inline position block_at(const block_starts& s, int n) {
  return n >= 1 && n <= s.count ? s.at[n] : kNone;
}

// An entry went into block n: every later block begins 3 bytes further on.
inline void shift_after(block_starts& s, int n) {
  for (int k = n + 1; k <= s.count; ++k) s.at[k] += kEntrySize;
}

// A set of (file, field) pairs as block entries name them (each 0 to 255).
struct field_set {
  std::bitset<256 * 256> bits;
};

inline void add(field_set& s, unsigned file, unsigned field) { s.bits.set(file * 256 + field); }
// Whether the set holds (file, field); never for numbers that no entry can hold.
inline bool holds(const field_set& s, unsigned file, unsigned field) {
  return file < 256 && field < 256 && s.bits.test(file * 256 + field);
}

}  // namespace qz
