/*
 * Reads and writes a slot's two prefix bytes directly in the image, leaving its other four alone;
 * k is not checked and must be at least 1, since slot_offset(0) would wrap.
 */
#include "lib/table/table_of_tables.h"

#include "lib/platform/dos.h"

namespace qz {

bool slot_holds(const std::uint8_t* image, unsigned k, const char* two, LetterCase mode) {
  const std::uint8_t* slot = image + slot_offset(k);
  for (int i = 0; i < 2; ++i) {
    char have = static_cast<char>(slot[i]);
    char want = two[i];
    if (mode == LetterCase::kIgnored) {
      have = dos_upper(have);
      want = dos_upper(want);
    }
    if (have != want) return false;
  }
  return true;
}

// Both bytes must be spaces; a slot of zero bytes is not free.
bool slot_is_free(const std::uint8_t* image, unsigned k) {
  return slot_holds(image, k, "  ", LetterCase::kExact);
}

void set_slot(std::uint8_t* image, unsigned k, const char* two) {
  image[slot_offset(k)] = static_cast<std::uint8_t>(two[0]);
  image[slot_offset(k) + 1] = static_cast<std::uint8_t>(two[1]);
}

void free_slot(std::uint8_t* image, unsigned k) { set_slot(image, k, "  "); }

}  // namespace qz
