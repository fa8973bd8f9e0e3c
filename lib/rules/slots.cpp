/*
 * Decides on slots from the image bytes, with first_slot_holding as the search that claiming and
 * freeing share. Only claim_slot writes, and only into a free slot after its other checks have
 * passed; slot_to_free just names the slot and leaves clearing it to the caller.
 */
#include "lib/rules/slots.h"

#include "lib/format/bytes.h"

namespace qz {
namespace {

// The two characters of slot k as a message shows them.
shown_text<2> holder_of(const std::uint8_t* image, unsigned k) {
  return shown<2>(image + slot_offset(k));
}

}  // namespace

bool is_application_number(unsigned number) { return number >= 1 && number <= kSlotCount; }

unsigned first_slot_holding(const std::uint8_t* image, unsigned count, const char* prefix,
                            LetterCase mode, unsigned skip) {
  // Slots count from 1, so 0 can mean "none found" and, as skip, leaves nothing out.
  for (unsigned k = 1; k <= count; ++k) {
    if (k != skip && slot_holds(image, k, prefix, mode)) return k;
  }
  return 0;
}

ClaimResult claim_slot(std::uint8_t* image, unsigned number, const char* prefix,
                       rule_observer* observer) {
  rule_event e{.table = number};
  e.prefix = shown<2>(prefix);
  if (!is_application_number(number)) {
    e.kind = RuleEvent::kClaimNumberOutOfRange;
    tell(observer, e);
    return ClaimResult::kRefused;
  }
  // One application, one number: the prefix may hold no other slot.
  if (unsigned k = first_slot_holding(image, kSlotCount, prefix, LetterCase::kExact, number);
      k != 0) {
    // table now names the slot found, no longer the number claimed.
    e.kind = RuleEvent::kPrefixInOtherSlot;
    e.table = k;
    e.holder = holder_of(image, k);
    tell(observer, e);
    return ClaimResult::kRefused;
  }
  if (slot_is_free(image, number)) {
    set_slot(image, number, prefix);
    return ClaimResult::kClaimed;
  }
  // Letter case is ignored here: a slot holding "AB" claimed for "ab" is already held and keeps
  // its "AB".
  if (slot_holds(image, number, prefix, LetterCase::kIgnored)) return ClaimResult::kAlreadyHeld;
  e.kind = RuleEvent::kSlotHeldByOther;
  e.holder = holder_of(image, number);
  tell(observer, e);
  return ClaimResult::kRefused;
}

slot_choice slot_to_free(const std::uint8_t* image, unsigned number, const char* prefix,
                         rule_observer* observer) {
  if (number != 0) {
    if (slot_is_free(image, number)) return {FreeChoice::kAlreadyFree, number};
    // Without a prefix the number alone decides, and whoever holds the slot is accepted.
    if (prefix != nullptr && !slot_holds(image, number, prefix, LetterCase::kIgnored)) {
      rule_event e{.kind = RuleEvent::kNumberHeldByOther, .table = number};
      e.prefix = shown<2>(prefix);
      e.holder = holder_of(image, number);
      tell(observer, e);
      return {FreeChoice::kRefused, number};
    }
    return {FreeChoice::kFound, number};
  }
  // An empty slot_choice is kNotRegistered with slot 0.
  if (prefix == nullptr) return {};
  unsigned k = first_slot_holding(image, kSlotCount, prefix, LetterCase::kIgnored);
  if (k == 0) return {};
  return {FreeChoice::kFound, k};
}

}  // namespace qz
