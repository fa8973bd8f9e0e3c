#include "lib/rules/validate.h"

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
[[nodiscard]] bool check_fields(const table_file& t, rule_observer* observer) {
  const unsigned number = table_number(t.image);
  const block_starts starts = find_block_starts(t);
  field_set listed_fields;  // found when the first field of a regular block comes
  bool found = false;
  return for_each_field(t.image, [&](int file, int field, position d) {
    std::uint8_t byte = block_byte(t.image, d);
    unsigned blk = byte & kBlockNumberBits;
    if (blk == 0) return true;
    if (static_cast<int>(blk) > t.block_count) {
      tell(observer, {.kind = RuleEvent::kBlockNumberTooLarge,
                      .block = blk,
                      .file = unsigned(file),
                      .field = unsigned(field),
                      .limit = unsigned(t.block_count),
                      .at = d});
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
      tell(observer, {.kind = RuleEvent::kNoAddFieldListed,
                      .block = blk,
                      .file = unsigned(file),
                      .field = unsigned(field),
                      .at = d});
      return false;
    }
    if (!listed && !no_add) {
      tell(observer, {.kind = RuleEvent::kFieldNotListed,
                      .block = blk,
                      .file = unsigned(file),
                      .field = unsigned(field),
                      .at = d});
      return false;
    }
    return true;
  });
}

// Every own field that a regular block lists must exist.
[[nodiscard]] bool check_members(const table_file& t, rule_observer* observer) {
  const unsigned number = table_number(t.image);
  return for_each_member(t, [&](unsigned block, position p, const block_entry& e) {
    if (e.table != number) return true;
    position d = find_field(t.image, e.file, e.field);
    if (d == kNone) {
      tell(observer, {.kind = RuleEvent::kListedFieldMissing,
                      .table = e.table,
                      .block = block,
                      .file = e.file,
                      .field = e.field,
                      .at = p});
      return false;
    }
    unsigned blk = block_byte(t.image, d) & kBlockNumberBits;
    if (blk != block) {
      tell(observer, {.kind = RuleEvent::kListedFieldElsewhere,
                      .table = e.table,
                      .block = block,
                      .file = e.file,
                      .field = e.field,
                      .other_block = blk,
                      .at = p});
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

bool validate_table(table_file& t, std::uint16_t new_number, rule_observer* observer) {
  if (!check_fields(t, observer) || !check_members(t, observer)) return false;
  if (new_number != 0) renumber(t, new_number);
  return true;
}

}  // namespace qz
