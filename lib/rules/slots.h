// The slot rules of the table of tables: which slot an install claims, which one a
// removal frees, and the first slot that holds a prefix. Over the image bytes alone
// (slot k is lib/table/table_of_tables.h's); reading and writing the file is the
// tools'. A refusal is told as an event and ends the rule.
#pragma once

#include <cstdint>

#include "lib/rules/rule_events.h"
#include "lib/table/table_of_tables.h"

namespace qz {

// Whether number can be an application's: entries hold five bits of table number, and
// 0 names no application.
[[nodiscard]] bool is_application_number(unsigned number);

// The first of slots 1 to count, skip (when not 0) left out, whose bytes 0 and 1 are
// the two characters of prefix; 0 when none is. count slots lie within image.
[[nodiscard]] unsigned first_slot_holding(const std::uint8_t* image, unsigned count,
                                          const char* prefix, LetterCase mode,
                                          unsigned skip = 0);

// What claiming an application's slot came to.
enum class ClaimResult {
  kClaimed,      // the slot was free and now holds the prefix
  kAlreadyHeld,  // it held the prefix already (letter case aside); the image is unchanged
  kRefused,      // after the event that says why; the image is unchanged
};

// Claims slot number of the table of tables in image (kSlotCount slots) for prefix (two
// characters). Refused for a number that is not an application's
// (kClaimNumberOutOfRange), the prefix in another slot (kPrefixInOtherSlot) and the slot
// held by another application (kSlotHeldByOther).
[[nodiscard]] ClaimResult claim_slot(std::uint8_t* image, unsigned number, const char* prefix,
                                     rule_observer* observer = nullptr);

// Which slot a removal frees.
enum class FreeChoice {
  kAlreadyFree,    // the slot of the number given is free: nothing to free
  kFound,          // the slot to free
  kNotRegistered,  // no number given and no slot holds the prefix
  kRefused,        // after the event that says why
};

struct slot_choice {
  FreeChoice choice = FreeChoice::kNotRegistered;
  unsigned slot = 0;  // kFound: the slot to free, which is the application's number
};

// The slot of the table of tables in image (kSlotCount slots) that removing the
// application frees: with a number (1 to 31), its slot, refused when prefix (nullptr:
// none given) is another application's there (kNumberHeldByOther); without one (0),
// the first slot that holds prefix, letter case aside.
[[nodiscard]] slot_choice slot_to_free(const std::uint8_t* image, unsigned number,
                                       const char* prefix, rule_observer* observer = nullptr);

}  // namespace qz
