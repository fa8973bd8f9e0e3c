// Builds application tables for tests from a description that reads like the table:
//
//   TableSpec t{"ALPHA", 1,
//               {{Field(1), Field(2, kNoAdd)}, {Field(0)}},   // file 1: two fields
//               {Block{{1, 1, 1}, {2, 3, 1}}, Ref(2, 4)}};     // block 1, block 2
//
// Layout: header, file directory, each file's field descriptors in order, then the
// block area; top is its end. Bytes that the tools do not interpret are given
// recognisable fillers so that a test sees them survive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/table/table_image.h"

namespace qz::test {

constexpr bool kNoAdd = true;

struct FieldSpec {
  std::uint8_t block = 0;
  bool no_add = false;
};
inline FieldSpec Field(std::uint8_t block, bool no_add = false) { return {block, no_add}; }

struct EntrySpec {
  std::uint8_t table = 0;
  std::uint8_t file = 0;
  std::uint8_t field = 0;
  bool aux = false;
};

using FileSpec = std::vector<FieldSpec>;
using BlockSpec = std::vector<EntrySpec>;  // the last entry gets the last flag
using Block = BlockSpec;

// A reference block: one entry (table, block in that table, field 0).
inline BlockSpec Ref(std::uint8_t table, std::uint8_t block) { return {{table, block, 0}}; }

struct TableSpec {
  std::string name;
  std::uint16_t number = 0;
  std::vector<FileSpec> files;
  std::vector<BlockSpec> blocks;
};

// The table as load_table leaves it (not yet indexed); path left empty.
table_file build_table(const TableSpec& layout);
// Its image bytes 0 to top - 1.
std::vector<std::uint8_t> table_image_bytes(const TableSpec& layout);
// The load-format file of the table as the tools' writer stores it.
std::vector<std::uint8_t> table_file_bytes(const TableSpec& layout, bool has_end = false,
                                           std::uint16_t end_value = 0);
std::vector<std::uint8_t> table_file_bytes(const table_file& t);

// The block area of a loaded table read back as block descriptions (for comparing results).
std::vector<BlockSpec> blocks_of(const table_file& t);
// The block byte of field `field` of file `file`.
std::uint8_t block_byte_of(const table_file& t, int file, int field);

// A table of tables holding the given prefixes in slots 1, 2, ... ("  " = free);
// bytes 2 to 5 of slot k are k, k+1, k+2, k+3 so that a test sees them carried.
std::vector<std::uint8_t> table_of_tables_image(const std::vector<std::string>& prefixes);
std::vector<std::uint8_t> table_of_tables_file(const std::vector<std::string>& prefixes);

// A load-format file from raw image bytes at base (computed check words).
std::vector<std::uint8_t> load_file(const std::vector<std::uint8_t>& data, std::uint16_t base = 0,
                                    bool has_end = false, std::uint16_t end_value = 0);

bool operator==(const EntrySpec& a, const EntrySpec& b);

}  // namespace qz::test
