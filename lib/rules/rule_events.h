// What the table rules find and do, as events with their numbers: validation of one
// table, the numbers of two tables before they are linked, the two passes of linking
// them, taking an application out of a table, and the slots of the table of tables
// that an install claims and a removal frees. The rules never print; a program words
// the events (the tools in their messages, QZTBLCHK in its findings, QZTBLTXT in its
// refusals), as a load_observer hears about a reading of the load format.
#pragma once

#include <vector>

#include "lib/table/table_image.h"

namespace qz {

// Each kind names the numbers it carries, in the order the tools' messages give them.
// "name" is a table's shown name; p is the table linked from, q the one linked into.
// "prefix" is the application's own prefix, "holder" the two characters of a slot.
enum class RuleEvent {
  // validate_table: errors, each the last event of a failed validation.
  kBlockNumberTooLarge,  // field, file, block, limit (block_count); at: the field
  kNoAddFieldListed,     // field, file, block; at: the field
  kFieldNotListed,       // field, file, block; at: the field
  kListedFieldMissing,   // block, table, file, field; at: the block entry
  // validate_table: a warning.
  kListedFieldElsewhere,  // block, table, file, field, other_block (the field's block)
  // link_tables, pass 1: errors.
  kReferenceToBlockZero,       // name (p), block (p's reference block)
  kReferenceBeyondBlocks,      // name (p), block, other_block (q's), limit (q's block_count)
  kReferenceToReferenceBlock,  // name (p), block, other_block (q's)
  kNoAddFieldInOtherBlock,     // name (p), field, file, other_table (q), other_block (q's)
  kTableFull,                  // name (q), block (q's block that needed the room)
  // link_tables, pass 1: what it did.
  kEntryAdded,  // table (p), file, field, other_table (q), other_block (q's block)
  // link_tables, pass 2: errors (and kTableFull).
  kTooManyBlocks,              // name (q), block (the number the new block would take)
  kBlockTooLargeForReference,  // table (p), block (p's)
  kOtherListedFieldMissing,    // table (p), block (p's), other_table, file, field
  // link_tables, pass 2: what it did.
  kReferenceBlockAdded,  // block (q's new one), name (q), table (p), other_block (p's);
                         // file, field: q's field that now names it
  // link_tables, pass 2: a warning.
  kBlockReferenceIncorrect,  // name (q), block (the field's block of q), other_table,
                             // other_block (what that block stands for); file, field:
                             // q's field; listing_block: p's block that lists it
  // unlink_application: what it did.
  kEntryDeleted,   // block, table, file, field
  kEntryReplaced,  // block, table, file, field (the entry a placeholder took the place of)
  // may_link: errors, each the only event.
  kLinkNumberOutOfRange,  // name (the other table), table (its number)
  kSameTableNumber,       // name (the other table), table (the number), other_name (own)
  // claim_slot: errors, each the only event.
  kClaimNumberOutOfRange,  // prefix, table (the number claimed)
  kPrefixInOtherSlot,      // holder (the prefix), table (the slot that holds it), prefix
  kSlotHeldByOther,        // holder, table (the number claimed), prefix
  // slot_to_free: an error, the only event.
  kNumberHeldByOther,  // holder, table (the number given); prefix: the one given
};

// Whether the event ends the rule that raised it (a failed validation or link).
[[nodiscard]] bool is_rule_error(RuleEvent kind);

struct rule_event {
  RuleEvent kind{};
  shown_text<20> name{};
  shown_text<20> other_name{};
  shown_text<2> prefix{};
  shown_text<2> holder{};
  unsigned table = 0;
  unsigned block = 0;
  unsigned file = 0;
  unsigned field = 0;
  unsigned other_table = 0;
  unsigned other_block = 0;
  unsigned limit = 0;
  unsigned listing_block = 0;
  position at = kNone;
};

// Told about each event as the rule raises it, in the order of the rule's walk.
class rule_observer {
 public:
  virtual ~rule_observer() = default;
  virtual void told(const rule_event& e) = 0;
};

// Tells observer (when there is one) about e.
void tell(rule_observer* observer, const rule_event& e);

// Keeps every event, for a caller that looks at them afterwards.
struct rule_event_keeper : rule_observer {
  std::vector<rule_event> events;
  void told(const rule_event& e) override { events.push_back(e); }
};

}  // namespace qz
