/*
 * Makes q agree with p in two passes that link_tables runs in order, the second only when the
 * first went through. The first walks p's fields and follows each one's reference block to a block
 * of q, where an absent entry is inserted. The second walks the entries of p's regular blocks and
 * appends a reference block to q for a listed field that is in no block. Both passes share
 * q_starts, the start of each block of q, which has to be corrected after each change of the block
 * area, since later lookups go through it.
 */
#include "lib/rules/link.h"

#include <cstring>

#include "lib/rules/slots.h"
#include "lib/table/walk.h"

namespace qz {
namespace {

// top is the offset just behind the last entry, so an entry that ends exactly at the end of the
// image still fits.
[[nodiscard]] bool has_room(const table_file& q) { return q.top + kEntrySize <= kImageSize; }

// Adds the fields of p that are listed in the block of q that their reference block
// points at, from one walk over q's block area.
void find_listed_fields(const table_file& p, const block_starts& p_starts, const table_file& q,
                        field_set& listed) {
  // An entry counts only when both sides agree. Say q's block 4 lists p's field 5 of file 2: the
  // field's byte must name a reference block of p that holds table q and file 4. The same field
  // listed in q's block 7 is left out of the set, and so is an entry whose field p does not have.
  const unsigned p_number = table_number(p.image);
  const unsigned q_number = table_number(q.image);
  for_each_member(q, [&](unsigned block, position, const block_entry& e) {
    if (e.table != p_number) return true;
    position d = find_field(p.image, e.file, e.field);
    if (d == kNone) return true;
    position ref = block_at(p_starts, block_byte(p.image, d) & kBlockNumberBits);
    if (ref == kNone || !is_reference_block(p, ref)) return true;
    block_entry r;
    decode_entry(p, ref, r);
    if (r.table == q_number && r.file == block) add(listed, e.file, e.field);
    return true;
  });
}

// Pass 1: p's fields whose reference blocks point into q, listed in q's blocks.
// q_starts follows the blocks of q as entries go in.
[[nodiscard]] bool list_fields_in(const table_file& p, table_file& q, block_starts& q_starts,
                                  rule_observer* observer) {
  const unsigned p_number = table_number(p.image);
  const unsigned q_number = table_number(q.image);
  const shown_text<20> p_name = shown_name(p.image);
  const block_starts p_starts = find_block_starts(p);
  field_set listed_fields;  // found when the first field of a block of q comes
  bool found = false;
  return for_each_field(p.image, [&](int file, int field, position d) {
    std::uint8_t byte = block_byte(p.image, d);
    unsigned blk = byte & kBlockNumberBits;
    if (blk == 0) return true;
    position ref = block_at(p_starts, static_cast<int>(blk));
    // Fields in p's regular blocks do not concern q and are passed over.
    if (ref == kNone || !is_reference_block(p, ref)) return true;
    block_entry e;
    decode_entry(p, ref, e);
    if (e.table != q_number) return true;
    // In a reference entry the file byte carries a block number of the other table: table q, file
    // 4 stands for q's block 4.
    unsigned n = e.file;
    if (n == 0) {
      tell(observer, {.kind = RuleEvent::kReferenceToBlockZero, .name = p_name, .block = blk});
      return false;
    }
    if (static_cast<int>(n) > q.block_count) {
      tell(observer, {.kind = RuleEvent::kReferenceBeyondBlocks,
                      .name = p_name,
                      .block = blk,
                      .other_block = n,
                      .limit = unsigned(q.block_count)});
      return false;
    }
    position target = block_at(q_starts, static_cast<int>(n));
    // A reference block is a single entry that stands for another table's block, so it cannot take
    // a list of fields.
    if (target == kNone || is_reference_block(q, target)) {
      tell(observer, {.kind = RuleEvent::kReferenceToReferenceBlock,
                      .name = p_name,
                      .block = blk,
                      .other_block = n});
      return false;
    }
    // One walk over q serves all of p's fields. The set is taken before the first insertion and
    // needs no update, because an insertion concerns only the field in hand.
    if (!found) {
      find_listed_fields(p, p_starts, q, listed_fields);
      found = true;
    }
    bool listed = holds(listed_fields, static_cast<unsigned>(file), static_cast<unsigned>(field));
    bool no_add = (byte & kNoAddBit) != 0;
    if (listed && no_add) {
      tell(observer, {.kind = RuleEvent::kNoAddFieldInOtherBlock,
                      .name = p_name,
                      .file = unsigned(file),
                      .field = unsigned(field),
                      .other_table = q_number,
                      .other_block = n});
      return false;
    }
    if (listed || no_add) return true;
    // Asked here because insert_block_entry returns without a word when the image is full.
    if (!has_room(q)) {
      tell(observer, {.kind = RuleEvent::kTableFull, .name = shown_name(q.image), .block = n});
      return false;
    }
    // A changed top is the only sign that insert_block_entry moved bytes. Block n keeps its start
    // and the blocks behind it move 3 bytes on: if block 4 began at 106, an entry added to block 3
    // puts it at 109. With stale starts the next insertion would land inside another entry.
    std::uint16_t top = q.top;
    insert_block_entry(p_number, static_cast<unsigned>(file), static_cast<unsigned>(field), target,
                       q);
    if (q.top != top) shift_after(q_starts, static_cast<int>(n));
    tell(observer, {.kind = RuleEvent::kEntryAdded,
                    .table = p_number,
                    .file = unsigned(file),
                    .field = unsigned(field),
                    .other_table = q_number,
                    .other_block = n});
    return true;
  });
}

// Gives q's field (its descriptor at d) a new reference block that stands for p's
// block. false, with q unchanged, when q has no room for it.
[[nodiscard]] bool add_reference_block(unsigned p_number, unsigned p_block, unsigned file,
                                       unsigned field, position d, table_file& q,
                                       block_starts& q_starts, rule_observer* observer) {
  const shown_text<20> q_name = shown_name(q.image);
  unsigned number = static_cast<unsigned>(q.block_count) + 1;
  // The three checks come before the first write, so a refusal leaves q as it was.
  if (!has_room(q)) {
    tell(observer, {.kind = RuleEvent::kTableFull, .name = q_name, .block = number});
    return false;
  }
  // The number has to fit in the block byte beside the No Add bit: with 127 blocks in q the next
  // would be 128, which is refused.
  if (number > kMaxBlockNumber) {
    tell(observer, {.kind = RuleEvent::kTooManyBlocks, .name = q_name, .block = number});
    return false;
  }
  if (p_block > kMaxReferencedBlock) {
    tell(observer,
         {.kind = RuleEvent::kBlockTooLargeForReference, .table = p_number, .block = p_block});
    return false;
  }
  q.block_count = static_cast<std::int16_t>(number);
  // The new block begins at the old top, so this must be read before top grows. Nothing lies
  // behind it, and no other start moves.
  q_starts.at[number] = q.top;
  q_starts.count = static_cast<int>(number);
  block_byte(q.image, d) = static_cast<std::uint8_t>(number);  // the No Add bit goes too
  // A reference block is one entry that is also its last: p's table number, p's block in the file
  // byte, and field 0, which give_blocks_to looks for.
  encode_entry(
      q, q.top,
      {static_cast<std::uint8_t>(p_number), static_cast<std::uint8_t>(p_block), 0, kLast, 0});
  q.top = static_cast<std::uint16_t>(q.top + kEntrySize);
  q.modified = 1;
  tell(observer, {.kind = RuleEvent::kReferenceBlockAdded,
                  .name = q_name,
                  .table = p_number,
                  .block = number,
                  .file = file,
                  .field = field,
                  .other_block = p_block});
  return true;
}

// Pass 2: q's fields that p's regular blocks list, each in a block of q.
[[nodiscard]] bool give_blocks_to(const table_file& p, table_file& q, block_starts& q_starts,
                                  rule_observer* observer) {
  const unsigned p_number = table_number(p.image);
  const unsigned q_number = table_number(q.image);
  return for_each_member(p, [&](unsigned block, position, const block_entry& e) {
    if (e.table != q_number) return true;
    position d = find_field(q.image, e.file, e.field);
    if (d == kNone) {
      tell(observer, {.kind = RuleEvent::kOtherListedFieldMissing,
                      .table = p_number,
                      .block = block,
                      .file = e.file,
                      .field = e.field,
                      .other_table = e.table});
      return false;
    }
    unsigned blk = block_byte(q.image, d) & kBlockNumberBits;
    // Each field without a block gets its own reference block. If p's block 5 lists two such
    // fields and q has 7 blocks, they get blocks 8 and 9, both standing for block 5.
    if (blk == 0)
      return add_reference_block(p_number, block, e.file, e.field, d, q, q_starts, observer);
    // Zeroed, so that the warning below gives table 0 and block 0 when the field's block has no
    // start.
    block_entry f{};
    position first = block_at(q_starts, static_cast<int>(blk));
    if (first != kNone) decode_entry(q, first, f);
    // Only a warning: q keeps its block and the walk goes on. For a field listed in p's block 5
    // whose own block stands for p's block 4, the event has other_block 4 and listing_block 5.
    if (first == kNone || f.table != p_number || f.file != block || f.field != 0) {
      tell(observer, {.kind = RuleEvent::kBlockReferenceIncorrect,
                      .name = shown_name(q.image),
                      .block = blk,
                      .file = e.file,
                      .field = e.field,
                      .other_table = f.table,
                      .other_block = f.file,
                      .listing_block = block});
    }
    return true;
  });
}

}  // namespace

bool may_link(const table_file& own, const table_file& other, rule_observer* observer) {
  rule_event e{.name = shown_name(other.image), .table = table_number(other.image)};
  // The range comes first, so two tables that both carry 0 are refused for the range and not as
  // equals.
  if (!is_application_number(e.table)) {
    e.kind = RuleEvent::kLinkNumberOutOfRange;
    tell(observer, e);
    return false;
  }
  if (e.table == table_number(own.image)) {
    e.kind = RuleEvent::kSameTableNumber;
    e.other_name = shown_name(own.image);
    tell(observer, e);
    return false;
  }
  return true;
}

bool link_tables(const table_file& p, table_file& q, rule_observer* observer) {
  block_starts q_starts = find_block_starts(q);
  return list_fields_in(p, q, q_starts, observer) && give_blocks_to(p, q, q_starts, observer);
}

void insert_block_entry(unsigned table, unsigned file, unsigned field, position block,
                        table_file& q) {
  if (block < 0 || !has_room(q)) return;
  const BlockSpan b = span_at(q, block, q.top);
  if (!b.closed) return;
  position behind = b.end;
  position last = behind - kEntryBytes;
  // The gap must be opened before the new entry is written, or it would overwrite the next block's
  // first entry. With behind at 120 and top at 200, 80 bytes move to 123; for the last block the
  // count is 0.
  std::memmove(&q.image[behind + kEntrySize], &q.image[behind], q.top - behind);
  block_entry l;
  // Decoding and encoding the whole entry clears its last flag and leaves its other parts alone.
  decode_entry(q, last, l);
  l.last = 0;
  encode_entry(q, last, l);
  encode_entry(q, behind,
               {static_cast<std::uint8_t>(table), static_cast<std::uint8_t>(file),
                static_cast<std::uint8_t>(field), kLast, 0});
  q.top = static_cast<std::uint16_t>(q.top + kEntrySize);
  q.modified = 1;
}

}  // namespace qz
