#include "install/validate.h"

#include "lib/table/walk.h"

namespace qz {
namespace {

// Adds the own fields that the regular block named by their block byte lists, from
// one walk over the block area.
void find_listed_fields(const table_file& t, unsigned number, field_set& listed) {
  for_each_member(t, [&](unsigned block, position, const block_entry& e) {
    if (e.table != number) return true;
    position d = find_field(t.image, e.file, e.field);
    if (d != kNone && (block_byte(t.image, d) & kBlockNumberBits) == block) {
      add(listed, e.file, e.field);
    }
    return true;
  });
}

// A regular block must list each of the table's own fields that names it, unless the
// field's No Add bit forbids it.
[[nodiscard]] bool check_fields(const table_file& t, Output* out, position& failed_at) {
  const unsigned number = table_number(t.image);
  const block_starts starts = find_block_starts(t);
  field_set listed_fields;  // found when the first field of a regular block comes
  bool found = false;
  return for_each_field(t.image, [&](int file, int field, position d) {
    std::uint8_t byte = block_byte(t.image, d);
    unsigned blk = byte & kBlockNumberBits;
    if (blk == 0) return true;
    if (static_cast<int>(blk) > t.block_count) {
      print(out, "Field: %u File: %u. Block reference %u > %u.\n", unsigned(field), unsigned(file),
            blk, unsigned(t.block_count));
      failed_at = d;
      return false;
    }
    position b = block_at(starts, static_cast<int>(blk));
    if (b == kNone || is_reference_block(t, b)) return true;
    if (!found) {
      find_listed_fields(t, number, listed_fields);
      found = true;
    }
    bool listed = holds(listed_fields, static_cast<unsigned>(file), static_cast<unsigned>(field));
    bool no_add = (byte & kNoAddBit) != 0;
    if (listed && no_add) {
      print(out, "Field: %u File: %u. No Add bit specified but field is in block %u.\n",
            unsigned(field), unsigned(file), blk);
      failed_at = d;
      return false;
    }
    if (!listed && !no_add) {
      print(out, "Field: %u File: %u. Does not appear in block %u.\n", unsigned(field),
            unsigned(file), blk);
      failed_at = d;
      return false;
    }
    return true;
  });
}

// Every own field that a regular block lists must exist.
[[nodiscard]] bool check_members(const table_file& t, Output* out, position& failed_at) {
  const unsigned number = table_number(t.image);
  return for_each_member(t, [&](unsigned block, position p, const block_entry& e) {
    if (e.table != number) return true;
    position d = find_field(t.image, e.file, e.field);
    if (d == kNone) {
      print(out, "Block: %u. Table: %u File: %u Field: %u nonexistent\n", block, unsigned(e.table),
            unsigned(e.file), unsigned(e.field));
      failed_at = p;
      return false;
    }
    unsigned blk = block_byte(t.image, d) & kBlockNumberBits;
    if (blk != block) {
      print(out, "  Block: %u. Table: %u File: %u Field: %u block number %u doesn't match\n", block,
            unsigned(e.table), unsigned(e.file), unsigned(e.field), blk);
    }
    return true;
  });
}

// The own entries of regular blocks and the header take the new number; entries of
// other tables and reference blocks keep theirs.
void renumber(table_file& t, std::uint16_t new_number) {
  const unsigned old_number = table_number(t.image);
  for_each_member(t, [&](unsigned, position p, block_entry e) {
    if (e.table == old_number) {
      e.table = static_cast<std::uint8_t>(new_number);
      encode_entry(t, p, e);
    }
    return true;
  });
  set_table_number(t.image, new_number);
  t.modified = 1;
}

}  // namespace

bool validate_table(table_file& t, std::uint16_t new_number, Output* out, position* failed_at) {
  position at = kNone;
  if (!check_fields(t, out, at) || !check_members(t, out, at)) {
    if (failed_at != nullptr) *failed_at = at;
    return false;
  }
  if (new_number != 0) renumber(t, new_number);
  return true;
}

}  // namespace qz
