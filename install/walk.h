// The two whole-table walks of the install tool: every field descriptor of every
// file, and every entry of every regular block in the order the blocks lie.
#pragma once

#include "table_image.h"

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

}  // namespace qz
