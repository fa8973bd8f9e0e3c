// The table of tables: slot k (1 to 31 for the install and remove tools) is the six
// image bytes from 6 x (k - 1); bytes 0 and 1 hold the prefix of the application
// whose number is k, or two spaces when the slot is free; bytes 2 to 5 are carried.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

constexpr unsigned kSlotCount = 31;  // the slots of application numbers 1 to 31
constexpr std::size_t kSlotSize = 6;

[[nodiscard]] constexpr std::size_t slot_offset(unsigned k) { return kSlotSize * (k - 1); }

enum class LetterCase { kExact, kIgnored };  // ignoring folds a to z only

// Whether bytes 0 and 1 of slot k equal the two characters.
[[nodiscard]] bool slot_holds(const std::uint8_t* image, unsigned k, const char* two,
                              LetterCase mode);
[[nodiscard]] bool slot_is_free(const std::uint8_t* image, unsigned k);
// Writes two characters over bytes 0 and 1 of slot k.
void set_slot(std::uint8_t* image, unsigned k, const char* two);
void free_slot(std::uint8_t* image, unsigned k);

}  // namespace qz
