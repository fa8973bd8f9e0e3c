#include "unlink.h"

#include <array>
#include <cstring>

namespace qz {
namespace {

// New numbers of the blocks a block byte can name, indexed by the old number; 0 for
// a block that fields must no longer point at.
using block_map = std::array<std::uint16_t, kMaxBlockNumber + 1>;

struct unlink_run {
  table_file& t;
  std::uint16_t number;
  std::FILE* out;
  block_map map;
  unsigned last_regular = 0;  // old number of the last regular block, 0 for none
};

bool names(const unlink_run& r, const block_entry& e) { return e.table == r.number; }

// A reference block is one entry with field 0. A block that starts with field 0 but
// runs on is handled as a list of entries, so that none of them keeps the number.
bool is_reference(const table_file& t, position p) {
  return is_reference_block(t, p) && (t.image[p] & kLast) != 0;
}

void report(const unlink_run& r, bool replacing, unsigned block, const block_entry& e) {
  std::fprintf(r.out,
               replacing ? "  Replacing in block %u:   %u, %u, %u\n"
                         : "  Deleting from block %u:  %u, %u, %u\n",
               block, unsigned{e.table}, unsigned{e.file}, unsigned{e.field});
}

// Writes a placeholder over the entry at p, keeping that entry's last and aux flags.
// Taking out application 31 must not leave placeholders that name it: they name no
// table (0) then.
void put_placeholder(const unlink_run& r, position p, block_entry placeholder) {
  table_file& t = r.t;
  if (names(r, placeholder)) placeholder.table = 0;
  block_entry old;
  decode_entry(t, p, old);
  placeholder.last = old.last;
  placeholder.aux = old.aux;
  encode_entry(t, p, placeholder);
  t.modified = 1;
}

unsigned find_last_regular(const table_file& t) {
  unsigned last = 0;
  position p = t.first_block;
  for (int k = 1; k <= t.block_count && p + static_cast<position>(kEntrySize) <= t.top;
       ++k, p = next_block(t, p)) {
    if (!is_reference(t, p)) last = static_cast<unsigned>(k);
  }
  return last;
}

// Removes the entries naming the number from the block at p and leaves p just behind
// the block. false when the block area ends before the block's closing entry.
bool strip_block(unlink_run& r, position& p, unsigned block) {
  table_file& t = r.t;
  bool kept = false;
  block_entry e;
  decode_entry(t, p, e);
  while (e.last == 0) {
    if (names(r, e)) {
      report(r, false, block, e);
      delete_entry(t, p);  // the next entry moves into p
    } else {
      p += kEntrySize;
      kept = true;
    }
    if (p + static_cast<position>(kEntrySize) > t.top) return false;
    decode_entry(t, p, e);
  }
  if (names(r, e)) {
    if (kept) {
      report(r, false, block, e);
      delete_entry(t, p);
      p -= kEntrySize;  // the entry kept last now ends the block
      block_entry k;
      decode_entry(t, p, k);
      k.last = kLast;
      encode_entry(t, p, k);
    } else {
      report(r, true, block, e);
      put_placeholder(r, p, kPlaceholderEntry);
    }
  }
  p += kEntrySize;
  return true;
}

void remove_reference(unlink_run& r, position& p, unsigned block, const block_entry& e) {
  table_file& t = r.t;
  t.modified = 1;
  if (block <= kMaxBlockNumber) r.map[block] = 0;
  if (block > r.last_regular) {
    // No regular block follows, so taking it out renumbers only reference blocks.
    report(r, false, block, e);
    delete_entry(t, p);  // the next block moves into p
    for (unsigned j = block + 1; j <= kMaxBlockNumber; ++j) --r.map[j];
    --t.block_count;
  } else {
    report(r, true, block, e);
    put_placeholder(r, p, kPlaceholderReference);
    p += kEntrySize;
  }
}

void strip_block_area(unlink_run& r) {
  table_file& t = r.t;
  position p = t.first_block;
  // top shrinks as entries go, so it is read again for every block.
  for (unsigned block = 1; p >= 0 && p + static_cast<position>(kEntrySize) <= t.top; ++block) {
    block_entry e;
    decode_entry(t, p, e);
    if (!is_reference(t, p)) {
      if (!strip_block(r, p, block)) return;
    } else if (names(r, e)) {
      remove_reference(r, p, block, e);
    } else {
      p += kEntrySize;
    }
  }
}

void renumber_fields(unlink_run& r) {
  table_file& t = r.t;
  for (int file = 1; file <= file_count(t.image); ++file) {
    for (int field = 1;; ++field) {
      position d = find_field(t.image, file, field);
      if (d == kNone) break;
      std::uint8_t& byte = block_byte(t.image, d);
      unsigned b = byte & kBlockNumberBits;
      if (b == 0 || r.map[b] == b) continue;
      byte = r.map[b] != 0 ? static_cast<std::uint8_t>((byte & kNoAddBit) | r.map[b]) : 0;
      t.modified = 1;
    }
  }
}

}  // namespace

void delete_entry(table_file& t, position p) {
  if (p < 0 || p + static_cast<position>(kEntrySize) > t.top) return;
  std::memmove(&t.image[p], &t.image[p + kEntrySize], t.top - (p + kEntrySize));
  t.top = static_cast<std::uint16_t>(t.top - kEntrySize);
  t.modified = 1;
}

void unlink_application(table_file& t, std::uint16_t number, std::FILE* out) {
  unlink_run r{t, number, out, {}};
  for (unsigned k = 0; k <= kMaxBlockNumber; ++k) r.map[k] = static_cast<std::uint16_t>(k);
  r.last_regular = find_last_regular(t);
  strip_block_area(r);
  renumber_fields(r);
}

}  // namespace qz
