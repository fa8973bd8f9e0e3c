// Taking every reference to one application number out of a loaded application
// table: entries of regular blocks that name the number, and reference blocks that
// point into that application's table. Regular blocks keep their numbers (a block
// whose entries all go keeps a placeholder entry); a reference block is taken out
// only when no regular block follows it, else a placeholder reference keeps its
// place. The block bytes of the table's fields then follow the blocks that remain.
#pragma once

#include <cstdint>

#include "lib/rules/rule_events.h"
#include "lib/table/table_image.h"

namespace qz {

// Stands in for the last entry of a regular block whose every entry was removed.
// Both placeholders name table 0 instead when the number taken out is 31.
constexpr block_entry kPlaceholderEntry{31, 1, 1, 0, 0};
// Stands in for a removed reference block that a regular block follows.
constexpr block_entry kPlaceholderReference{31, 1, 0, 0, 0};

// t is a well-formed table that index_blocks has run on. Tells kEntryDeleted or
// kEntryReplaced (with the block's number before the removal) for every entry it
// takes out or replaces, keeps top and block_count current, and sets
// modified when anything changed. Afterwards no entry of t names number (a number
// above 31 names none). Walks the block area once, whatever it takes out; the bytes
// from the new top up to the old one keep what they held (the end of the old block
// area) and mean nothing.
void unlink_application(table_file& t, std::uint16_t number, rule_observer* observer = nullptr);

// Takes the entry at p out of the block area: the bytes from p + 3 up to top move 3
// bytes down, top drops by 3, modified is set. Does nothing unless the entry lies
// wholly below top.
void delete_entry(table_file& t, position p);

}  // namespace qz
