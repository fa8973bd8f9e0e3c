// An application table in memory, and the operations that navigate it. The byte
// layout is in table_layout.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"
#include "lib/table/table_layout.h"

namespace qz {

constexpr std::size_t kPathSize = 66;

using table_image = std::array<std::uint8_t, kImageSize>;

// An offset into a table's image; kNone for "no such thing".
using position = int;
constexpr position kNone = -1;

struct table_file {
  char path[kPathSize] = {};
  table_image image = {};
  std::uint16_t has_end = 0;
  std::uint16_t end_value = 0;
  std::uint16_t base = 0;
  std::uint16_t top = 0;
  position first_block = 0;
  std::int16_t block_count = 0;
  std::uint16_t modified = 0;
};

struct block_entry {
  std::uint8_t table = 0;
  std::uint8_t file = 0;
  std::uint8_t field = 0;
  std::uint16_t last = 0;  // 128 or 0
  std::uint16_t aux = 0;   // 64 or 0
};

// Header words.
[[nodiscard]] std::int16_t file_count(const table_image& image);
[[nodiscard]] std::uint16_t block_area(const table_image& image);
[[nodiscard]] std::uint16_t table_number(const table_image& image);
void set_table_number(table_image& image, std::uint16_t number);
[[nodiscard]] const char* table_name(const table_image& image);  // 20 characters, maybe without NUL
// The words of file k's directory entry (k from 1, the entry within the image).
[[nodiscard]] std::uint16_t field_list(const table_image& image, std::size_t k);
[[nodiscard]] std::int16_t field_count(const table_image& image, std::size_t k);
// The table name as messages print it (shown in lib/format/bytes.h): no byte of it can
// end a line or reach a terminal as an escape.
[[nodiscard]] shown_text<20> shown_name(const table_image& image);

// Why a loaded table is not a well-formed application table, or nullptr when it is:
// base 0, a header, file directory and field lists within top, and a block area from
// at least 26 to top of whole entries whose final one ends its block. Every walk of
// the operations below then ends at top at the latest.
[[nodiscard]] const char* table_format_fault(const table_file& t);
// For a table that table_format_fault passes: why its parts overlap so that an edit
// could reach what it does not mean to change, or nullptr when the file directory and
// every file's field descriptors lie between the header and the block area. The tools
// rewrite block bytes and move the bytes of the block area; neither may touch a header
// word, the directory or a block entry.
[[nodiscard]] const char* table_layout_fault(const table_file& t);

// Sets first_block to block_area, counts the blocks up to top, clears modified.
void index_blocks(table_file& t);
// Block n (from 1), or kNone when n is not between 1 and block_count (or the block
// area ends before block n).
[[nodiscard]] position find_block(const table_file& t, int n);
// Just behind the block at p: after its first entry with the last flag, or behind the
// last whole entry before top when none comes before it.
[[nodiscard]] position next_block(const table_file& t, position p);
void decode_entry(const table_file& t, position p, block_entry& e);
// Byte 0 := table | last | aux, so bit 5 is written as 0.
void encode_entry(table_file& t, position p, const block_entry& e);
// Whether the block at p holds an entry with exactly these numbers.
[[nodiscard]] bool block_has_entry(const table_file& t, unsigned table, unsigned file,
                                   unsigned field, position p);
// The descriptor of field `field` of file `file` (both from 1), or kNone.
[[nodiscard]] position find_field(const table_image& image, int file, int field);

// Reference blocks, in the two senses that the tools need:
// - is_reference_block: the block's first entry has field 0. This is how validation
//   and linking tell a block's kind, and they then read only that entry.
// - is_lone_reference: besides, that entry ends the block, so the block is the one
//   entry a reference block must be. Unlinking and the text form take a block that
//   starts with field 0 but runs on as a list of entries, so that none of them is
//   passed over.
[[nodiscard]] bool is_reference_block(const table_file& t, position p);
[[nodiscard]] bool is_lone_reference(const table_file& t, position p);
// The block byte of the descriptor at p.
[[nodiscard]] inline std::uint8_t& block_byte(table_image& image, position p) {
  return image[p + kBlockByteAt];
}
[[nodiscard]] inline std::uint8_t block_byte(const table_image& image, position p) {
  return image[p + kBlockByteAt];
}

}  // namespace qz
