// Cross-linking two application tables: making table q complete and consistent with
// what table p says about q's blocks and fields.
#pragma once

#include "lib/rules/rule_events.h"
#include "lib/table/table_image.h"

namespace qz {

// Whether the other table, passed by validate_table, may be linked with the own one: its
// number is an application's (kLinkNumberOutOfRange) and not the own table's
// (kSameTableNumber), since linking two tables that carry one number would corrupt both.
[[nodiscard]] bool may_link(const table_file& own, const table_file& other,
                            rule_observer* observer = nullptr);

// p and q are two different well-formed tables, indexed and passed by validate_table.
// Pass 1: every field of p whose reference block points into q must be listed in
// that block of q unless its No Add bit is set; missing entries are inserted. Pass 2:
// every field of q that a regular block of p lists must belong to a block of q; a
// field in no block gets a new reference block of q that points back at p's block.
// Each addition is told (kEntryAdded, kReferenceBlockAdded). Only q changes (image, top,
// block_count, block bytes, modified), and never past the image or past block 127. true when both
// passes went through; false after the error that stopped it (the last event told), with earlier
// additions left in q.
[[nodiscard]] bool link_tables(const table_file& p, table_file& q,
                               rule_observer* observer = nullptr);

// Appends the entry (table, file, field) to the block whose first entry is at block:
// the bytes behind the block's last entry, up to top, move 3 bytes on, the old last
// entry loses its last flag and the new one, with aux clear, ends the block. top
// grows by 3 and modified is set. Does nothing when the block does not close before
// top or the image has no room for 3 more bytes.
void insert_block_entry(unsigned table, unsigned file, unsigned field, position block,
                        table_file& q);

}  // namespace qz
