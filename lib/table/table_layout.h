// The byte layout of an application table, named once for every module that reads or
// writes one: the tools, the text printer and the text assembler.
//
// Offsets are image offsets: an application table loads at base 0, so every offset
// stored in the table is one. Words are 16-bit little-endian.
//
//   header            table_name (20 characters), file_count (signed word at 20),
//                     block_area (word at 22), table_number (word at 24)
//   file directory    file k's 90-byte entry at 26 + 90 x (k - 1): field_list (word at
//                     +8), field_count (signed word at +10); the rest is not interpreted
//   field lists       field j of a file is the 8-byte descriptor at field_list +
//                     8 x (j - 1); its byte 7 is the block byte (bits 0-6 the block
//                     number, 0 = none; bit 7 the No Add bit), bytes 0-6 are not
//                     interpreted
//   block area        from block_area to top: blocks of 3-byte entries, each block
//                     closed by an entry with its last flag. Entry byte 0: bits 0-4
//                     the table number, bit 5 unused (dropped on decoding), bit 6 the
//                     aux flag, bit 7 the last flag; byte 1 the file number; byte 2 the
//                     field number. A block whose first entry has field 0 is a
//                     reference block: byte 1 then names a block of that other table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// Header.
constexpr std::size_t kTableNameSize = 20;  // at 0, need not end with NUL
constexpr std::size_t kFileCountAt = 20;
constexpr std::size_t kBlockAreaAt = 22;
constexpr std::size_t kTableNumberAt = 24;
constexpr std::size_t kHeaderSize = 26;  // the file directory follows

// File directory entries.
constexpr std::size_t kFileEntrySize = 90;
constexpr std::size_t kFieldListAt = 8;
constexpr std::size_t kFieldCountAt = 10;
constexpr std::size_t kFileEntryTailAt = 12;  // the uninterpreted bytes up to the entry's end

// Where file k's entry lies (k from 1).
[[nodiscard]] constexpr std::size_t file_entry_at(std::size_t k) {
  return kHeaderSize + kFileEntrySize * (k - 1);
}

// Field descriptors.
constexpr std::size_t kFieldDescSize = 8;
constexpr std::size_t kBlockByteAt = 7;  // the bytes before it are not interpreted
constexpr std::uint8_t kBlockNumberBits = 0x7F;
constexpr std::uint8_t kNoAddBit = 0x80;
constexpr unsigned kMaxBlockNumber = 127;  // what a block byte can name

// Where field j of a file whose list begins at `list` lies (j from 1).
[[nodiscard]] constexpr std::size_t field_desc_at(std::size_t list, std::size_t j) {
  return list + kFieldDescSize * (j - 1);
}

// Block entries: bits of byte 0, then the file and field bytes. The flag bits are also
// the values of block_entry's last and aux.
constexpr std::size_t kEntrySize = 3;
constexpr std::size_t kEntryFileAt = 1;
constexpr std::size_t kEntryFieldAt = 2;  // 0 in a reference block's entry
constexpr std::uint8_t kTableBits = 0x1F;
constexpr std::uint8_t kBit5 = 0x20;  // no tool uses it
constexpr std::uint16_t kAux = 0x40;
constexpr std::uint16_t kLast = 0x80;
constexpr unsigned kMaxReferencedBlock = 255;  // what a reference block's file byte can name

}  // namespace qz
