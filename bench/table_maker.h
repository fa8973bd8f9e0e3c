// Builds application tables in memory for the benchmarks: the worst cases of each
// pass, and the tables of a product directory. Layout: header, file directory, each
// file's field descriptors in order, then the block area, which ends at top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/table/table_image.h"

namespace qz::bench {

struct table_plan {
  const char* name = "";
  std::uint16_t number = 0;
  std::vector<std::vector<std::uint8_t>> files;  // each file's fields: their block bytes
  std::vector<std::vector<block_entry>> blocks;  // the last flags are set here
};

// The table as load_table leaves it (not yet indexed). false when it does not fit the
// image or a file has more fields than a block entry can name.
bool make_table(const table_plan& plan, table_file& t);

// The load-format file of a table (its image up to top at base 0, no end record).
std::vector<std::uint8_t> table_file_bytes(const table_file& t);

// An entry of a regular block and a reference block's one entry.
block_entry member(unsigned table, unsigned file, unsigned field);
block_entry reference(unsigned table, unsigned block);

// File and field number (both from 1) of the k-th field (from 0) when every file
// holds per_file fields.
struct field_id {
  unsigned file;
  unsigned field;
};
field_id nth_field(std::size_t k, std::size_t per_file);
// The files of count fields, per_file to a file, each field with the given block byte.
std::vector<std::vector<std::uint8_t>> uniform_files(std::size_t count, std::size_t per_file,
                                                     std::uint8_t block_byte);

// Worst cases of about `size` bytes (at most the image size).

// An image full of one-entry blocks: regular blocks listing field 1 of file 1 of
// table `member_table`, every other block a reference block to block 1 of table
// `ref_table`; the last block is a regular one. No files.
table_file one_entry_blocks(std::size_t size, std::uint16_t number, unsigned member_table,
                            unsigned ref_table);

// An image full of two-entry regular blocks: a field of table 31, then a field of
// table `named`. No files.
table_file two_entry_blocks(std::size_t size, std::uint16_t number, unsigned named);

// A table whose fields all belong to its own block 127, which lists them in reverse
// order behind 126 long blocks of entries that name table 31; it passes validation.
table_file own_fields_behind_long_blocks(std::size_t size, std::uint16_t number);

// Two tables p and q of that size: every field of p belongs to p's block 127, a
// reference to q's block 127, which lists all of them in reverse order; in front of
// block 127 both have 126 long blocks of entries that name table 31. Linking them in
// either direction adds nothing.
struct table_pair {
  table_file p;
  table_file q;
};
table_pair fields_in_other_table(std::size_t size, std::uint16_t p_number,
                                 std::uint16_t q_number);

}  // namespace qz::bench
