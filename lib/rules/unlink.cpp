#include "lib/rules/unlink.h"

#include <array>
#include <cstring>

#include "lib/table/walk.h"

namespace qz {
namespace {

// New numbers of the blocks a block byte can name, indexed by the old number; 0 for
// a block that fields must no longer point at.
using block_map = std::array<std::uint16_t, kMaxBlockNumber + 1>;

struct unlink_run {
  table_file& t;
  std::uint16_t number;
  rule_observer* observer;
  block_map map;
  unsigned last_regular = 0;  // old number of the last regular block, 0 for none
};

[[nodiscard]] bool names(const unlink_run& r, const block_entry& e) { return e.table == r.number; }

void report(const unlink_run& r, bool replacing, unsigned block, const block_entry& e) {
  tell(r.observer, {.kind = replacing ? RuleEvent::kEntryReplaced : RuleEvent::kEntryDeleted,
                    .table = e.table,
                    .block = block,
                    .file = e.file,
                    .field = e.field});
}

// Phase 2 reads the block area once, from first_block to the old top, and writes
// what stays behind it as it goes: an entry that stays is copied down to the write
// position, one that goes is just not copied. read - write is what has gone so far.
struct sweep {
  position read;
  position write;
  position end;  // top before the walk
};

// The entry at the read position stays.
void keep(table_file& t, sweep& s) {
  if (s.write != s.read) std::memcpy(&t.image[s.write], &t.image[s.read], kEntrySize);
  s.read += kEntryBytes;
  s.write += kEntryBytes;
}

// The entry at the read position goes.
void drop(table_file& t, sweep& s) {
  s.read += kEntryBytes;
  t.modified = 1;
}

// A placeholder takes the place of the entry at the read position, keeping that
// entry's last and aux flags. Taking out application 31 must not leave placeholders
// that name it: they name no table (0) then.
void replace(const unlink_run& r, sweep& s, block_entry placeholder) {
  table_file& t = r.t;
  if (names(r, placeholder)) placeholder.table = 0;
  block_entry old;
  decode_entry(t, s.read, old);
  placeholder.last = old.last;
  placeholder.aux = old.aux;
  encode_entry(t, s.write, placeholder);
  t.modified = 1;
  s.read += kEntryBytes;
  s.write += kEntryBytes;
}

[[nodiscard]] unsigned find_last_regular(const table_file& t) {
  unsigned last = 0;
  for_each_block(t, [&](const BlockSpan& b) {
    if (!is_lone_reference(t, b.begin)) last = b.number;
    return true;
  });
  return last;
}

// Removes the entries naming the number from block b, at the read position, and
// leaves both positions just behind it. A block that the area's end cuts off has no
// closing entry to keep.
void strip_block(unlink_run& r, sweep& s, const BlockSpan& b) {
  table_file& t = r.t;
  bool kept = false;
  const position closing = b.closed ? b.end - kEntryBytes : b.end;
  while (s.read < closing) {
    block_entry e;
    decode_entry(t, s.read, e);
    if (names(r, e)) {
      report(r, false, b.number, e);
      drop(t, s);
    } else {
      keep(t, s);
      kept = true;
    }
  }
  if (!b.closed) return;
  block_entry e;
  decode_entry(t, s.read, e);
  if (!names(r, e)) {
    keep(t, s);
  } else if (kept) {
    report(r, false, b.number, e);
    drop(t, s);
    // The entry kept last, just written, now ends the block.
    block_entry k;
    decode_entry(t, s.write - kEntryBytes, k);
    k.last = kLast;
    encode_entry(t, s.write - kEntryBytes, k);
  } else {
    report(r, true, b.number, e);
    replace(r, s, kPlaceholderEntry);
  }
}

void remove_reference(unlink_run& r, sweep& s, unsigned block, const block_entry& e) {
  table_file& t = r.t;
  t.modified = 1;
  if (block <= kMaxBlockNumber) r.map[block] = 0;
  if (block > r.last_regular) {
    // No regular block follows, so taking it out renumbers only reference blocks.
    report(r, false, block, e);
    drop(t, s);
    for (unsigned j = block + 1; j <= kMaxBlockNumber; ++j) --r.map[j];
    --t.block_count;
  } else {
    report(r, true, block, e);
    replace(r, s, kPlaceholderReference);
  }
}

void strip_block_area(unlink_run& r) {
  table_file& t = r.t;
  sweep s{t.first_block, t.first_block, t.top};
  // The walk reads each block before the sweep writes behind it.
  walk_blocks(t, t.first_block, s.end, kEveryBlock, [&](const BlockSpan& b) {
    if (!is_lone_reference(t, b.begin)) {
      strip_block(r, s, b);
      return b.closed;
    }
    block_entry e;
    decode_entry(t, b.begin, e);
    if (names(r, e)) {
      remove_reference(r, s, b.number, e);
    } else {
      keep(t, s);
    }
    return true;
  });
  // Bytes behind the walk's end (less than an entry, in a malformed area) move down
  // unchanged.
  if (s.read < s.end && s.write != s.read) {
    std::memmove(&t.image[s.write], &t.image[s.read], static_cast<std::size_t>(s.end - s.read));
  }
  t.top = static_cast<std::uint16_t>(s.end - (s.read - s.write));
}

void renumber_fields(unlink_run& r) {
  table_file& t = r.t;
  for_each_field(t.image, [&](int, int, position d) {
    std::uint8_t& byte = block_byte(t.image, d);
    unsigned b = byte & kBlockNumberBits;
    if (b == 0 || r.map[b] == b) return true;
    byte = r.map[b] != 0 ? static_cast<std::uint8_t>((byte & kNoAddBit) | r.map[b]) : 0;
    t.modified = 1;
    return true;
  });
}

}  // namespace

void delete_entry(table_file& t, position p) {
  if (p < 0 || p + static_cast<position>(kEntrySize) > t.top) return;
  std::memmove(&t.image[p], &t.image[p + kEntrySize], t.top - (p + kEntrySize));
  t.top = static_cast<std::uint16_t>(t.top - kEntrySize);
  t.modified = 1;
}

void unlink_application(table_file& t, std::uint16_t number, rule_observer* observer) {
  unlink_run r{t, number, observer, {}};
  for (unsigned k = 0; k <= kMaxBlockNumber; ++k) r.map[k] = static_cast<std::uint16_t>(k);
  r.last_regular = find_last_regular(t);
  strip_block_area(r);
  renumber_fields(r);
}

}  // namespace qz
