// What the printer and the assembler of the text form must agree on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/table/table_image.h"

namespace qz::text {

constexpr char kApplicationWord[] = "application-table";
constexpr char kTableOfTablesWord[] = "table-of-tables";
constexpr char kEndWord[] = "end";
constexpr char kZeroChecksWord[] = "zero";          // check-words zero: as QZTBLDEL writes
constexpr char kComputedChecksWord[] = "computed";  // check-words computed: the default
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kFieldBytes = 7;  // a field descriptor's uninterpreted bytes
constexpr std::size_t kListWord = 8;    // field_list in a file entry
constexpr std::size_t kCountWord = 10;  // field_count in a file entry
constexpr std::size_t kEntryTail = 12;  // where the entry's last uninterpreted bytes begin
constexpr std::uint8_t kBit5 = 0x20;    // the entry bit no tool uses
constexpr std::uint8_t kTableBits = 0x1F;

// Where a field list or the block area begins when the text does not say: where the
// previous file's list ended, the first right behind the file directory.
struct list_cursor {
  long at;
  explicit list_cursor(long files)
      : at(static_cast<long>(kHeaderSize + kFileEntrySize * (files > 0 ? files : 0))) {}
  void passed(long list, long fields) {
    if (fields > 0) at = list + static_cast<long>(kFieldDescSize) * fields;
  }
};

}  // namespace qz::text
