// Checking one loaded application table against its own blocks, and giving it a new
// application number.
#pragma once

#include <cstdint>

#include "lib/rules/rule_events.h"
#include "lib/table/table_image.h"

namespace qz {

// t is a well-formed table that index_blocks has run on. Checks, in this order:
// every field that names a block names one of block 1 to block_count; a field of a
// regular block is listed there as (table_number, file, field) exactly when its No
// Add bit is clear; every entry of a regular block that names table_number names an
// existing field. The first failure gives false with t unchanged. A listed field whose block byte
// names another block only earns a warning (kListedFieldElsewhere). On success gives true; with a
// non-zero new_number (1 to 31) the table's own entries and its header then carry new_number and
// modified is set. The first failure is the last event told, an error whose `at` is where the
// failing part lies: the field's descriptor, or the block entry (kListedFieldMissing).
[[nodiscard]] bool validate_table(table_file& t, std::uint16_t new_number,
                                  rule_observer* observer = nullptr);

}  // namespace qz
