// What the printer and the assembler of the text form must agree on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/table/table_layout.h"

namespace qz::text {

constexpr char kApplicationWord[] = "application-table";
constexpr char kTableOfTablesWord[] = "table-of-tables";
constexpr char kEndWord[] = "end";
constexpr char kZeroChecksWord[] = "zero";          // check-words zero: as QZTBLDEL writes
constexpr char kComputedChecksWord[] = "computed";  // check-words computed: the default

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
