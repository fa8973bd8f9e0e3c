// The walks over an application table that the tools share: the blocks of the block
// area, the entries of a block, every regular block's entries, every field descriptor
// of every file. Each visitor returns true to go on and false to stop the walk early;
// a walk gives false when its visitor stopped it. T is table_file or const table_file.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>

#include "lib/table/table_image.h"

namespace qz {

constexpr position kEntryBytes = static_cast<position>(kEntrySize);

// One block as a walk meets it: its number (from 1) and its entries from begin up to
// end, just behind the entry with the last flag that closes it. A block that the walk's
// end cuts off before such an entry runs to the last whole entry before that end and
// is not closed.
struct BlockSpan {
  unsigned number = 0;
  position begin = 0;
  position end = 0;
  bool closed = false;
};

// The block whose first entry is at `begin`, taken up to `limit` (the end of the bytes
// walked): numbered `number`. Reads no byte at or past limit.
[[nodiscard]] inline BlockSpan span_at(const table_file& t, position begin, position limit,
                                       unsigned number = 0) {
  BlockSpan b{number, begin, begin, false};
  while (!b.closed && b.end + kEntryBytes <= limit) {
    b.closed = (t.image[b.end] & kLast) != 0;
    b.end += kEntryBytes;
  }
  return b;
}

// Calls visit(const BlockSpan&) for each block of the bytes from `from` up to
// `limit`, in the order they lie, for as long as a whole entry is left and at most
// `most` blocks. A walk of a malformed area thus ends with an unclosed block, and
// bytes of less than an entry behind the last block are not visited. The visitor may
// change bytes before the block's end: the next block is read when it is done.
constexpr unsigned kEveryBlock = ~0u;
template <class T, class Visit>
bool walk_blocks(T& t, position from, position limit, unsigned most, Visit visit) {
  position p = from;
  for (unsigned n = 1; n <= most && p + kEntryBytes <= limit; ++n) {
    const BlockSpan b = span_at(t, p, limit, n);
    if (!visit(b)) return false;
    p = b.end;
  }
  return true;
}

// The blocks of an indexed table: 1 to block_count from first_block, never past top.
template <class T, class Visit>
bool for_each_block(T& t, Visit visit) {
  unsigned most = t.block_count > 0 ? static_cast<unsigned>(t.block_count) : 0;
  return walk_blocks(t, t.first_block, t.top, most, visit);
}

// Calls visit(position, const block_entry&) for each entry of a block, in order.
template <class T, class Visit>
bool for_each_entry(T& t, const BlockSpan& b, Visit visit) {
  for (position p = b.begin; p < b.end; p += kEntryBytes) {
    block_entry e;
    decode_entry(t, p, e);
    if (!visit(p, static_cast<const block_entry&>(e))) return false;
  }
  return true;
}

// Calls visit(block number, entry position, decoded entry) for each entry of each
// regular block (is_reference_block false), from block 1 on, in one walk from
// first_block; an entry lies wholly below top.
template <class T, class Visit>
bool for_each_member(T& t, Visit visit) {
  return for_each_block(t, [&](const BlockSpan& b) {
    if (is_reference_block(t, b.begin)) return true;
    return for_each_entry(t, b,
                          [&](position p, const block_entry& e) { return visit(b.number, p, e); });
  });
}

// Calls visit(file, field, descriptor) for file 1 to file_count and, within a file,
// field 1, 2, ... for as long as the file has a descriptor (find_field).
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

// Where blocks begin, found in one walk, for the blocks that a block byte (1 to 127)
// or a reference block's file byte (1 to 255) can name: at[n] for n from 1 to count,
// count being block_count or 255, whichever is less. The passes look blocks up here
// instead of walking from first_block for every field.
struct block_starts {
  std::array<position, kMaxReferencedBlock + 1> at{};
  int count = 0;
};

[[nodiscard]] inline block_starts find_block_starts(const table_file& t) {
  block_starts s;
  unsigned most = t.block_count > 0 ? static_cast<unsigned>(t.block_count) : 0;
  walk_blocks(t, t.first_block, t.top, std::min(most, kMaxReferencedBlock),
              [&](const BlockSpan& b) {
                s.at[b.number] = b.begin;
                s.count = static_cast<int>(b.number);
                return true;
              });
  return s;
}

// Block n, or kNone when the table has no block n.
[[nodiscard]] inline position block_at(const block_starts& s, int n) {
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
[[nodiscard]] inline bool holds(const field_set& s, unsigned file, unsigned field) {
  return file < 256 && field < 256 && s.bits.test(file * 256 + field);
}

}  // namespace qz
