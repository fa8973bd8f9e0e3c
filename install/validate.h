// Checking one loaded application table against its own blocks, and giving it a new
// application number.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lib/platform/output.h"
#include "lib/table/table_image.h"

namespace qz {

// t is a well-formed table that index_blocks has run on. Checks, in this order:
// every field that names a block names one of block 1 to block_count; a field of a
// regular block is listed there as (table_number, file, field) exactly when its No
// Add bit is clear; every entry of a regular block that names table_number names an
// existing field. The first failure prints its error to out and gives false with t
// unchanged. A listed field whose block byte names another block only earns a
// warning. On success gives true; with a non-zero new_number (1 to 31) the table's own
// entries and its header then carry new_number and modified is set. On failure,
// failed_at (when given) receives where the failing part lies: the field's descriptor
// for the errors that begin "Field:", the block entry for the one that begins "Block:".
[[nodiscard]] bool validate_table(table_file& t, std::uint16_t new_number, Output* out,
                                  position* failed_at = nullptr);

}  // namespace qz
