/*
 * Reads and writes a table kept as one byte image, and finds blocks, entries and fields in it by
 * position. The accessors take their offsets unchecked, so the two fault functions test each count
 * and offset before anything that is reached through it; they return a message, or null when they
 * find nothing. Block searches go through the walkers of walk.h, whose callbacks return false to
 * stop.
 */
#include "lib/table/table_image.h"

#include <cassert>

#include "lib/format/bytes.h"
#include "lib/table/walk.h"

namespace qz {

std::int16_t file_count(const table_image& image) {
  // Signed: a stored 0xFFFF reads as -1, which the checks below treat as no files.
  return static_cast<std::int16_t>(get16(&image[kFileCountAt]));
}
std::uint16_t block_area(const table_image& image) { return get16(&image[kBlockAreaAt]); }
std::uint16_t table_number(const table_image& image) { return get16(&image[kTableNumberAt]); }
void set_table_number(table_image& image, std::uint16_t number) {
  put16(&image[kTableNumberAt], number);
}
const char* table_name(const table_image& image) {
  // Points into the image itself, so it is valid only as long as the image and shows later changes
  // to it.
  return reinterpret_cast<const char*>(image.data());
}
std::uint16_t field_list(const table_image& image, std::size_t k) {
  return get16(&image[file_entry_at(k) + kFieldListAt]);
}
std::int16_t field_count(const table_image& image, std::size_t k) {
  return static_cast<std::int16_t>(get16(&image[file_entry_at(k) + kFieldCountAt]));
}
shown_text<20> shown_name(const table_image& image) { return shown<20>(image.data()); }

const char* table_format_fault(const table_file& t) {
  const table_image& im = t.image;
  if (t.base != 0) return "the first data record does not start at address 0";
  if (t.top < kHeaderSize) return "the table ends inside its header";
  long files = file_count(im);
  // The whole directory has to lie below top before the loop reads a field count or list offset
  // from it.
  if (files > 0 && kHeaderSize + kFileEntrySize * files > t.top) {
    return "the file directory ends beyond the end of the table";
  }
  for (long k = 1; k <= files; ++k) {
    long fields = field_count(im, static_cast<std::size_t>(k));
    if (fields > 0 &&
        field_list(im, static_cast<std::size_t>(k)) + kFieldDescSize * fields > t.top) {
      return "a file's field list ends beyond the end of the table";
    }
  }
  std::uint16_t area = block_area(im);
  if (area < kHeaderSize || area > t.top) return "the block area does not start within the table";
  // Entries are stepped through from area in units of kEntrySize; a remainder would leave a
  // partial entry at top.
  if ((t.top - area) % kEntrySize != 0) return "the block area is not made of whole entries";
  // An empty area, top equal to area, has no last entry to test.
  if (t.top > area && (im[t.top - kEntrySize] & kLast) == 0) {
    return "the last block of the block area has no closing entry";
  }
  return nullptr;
}

const char* table_layout_fault(const table_file& t) {
  const table_image& im = t.image;
  long files = file_count(im);
  // A negative count must not pull the end back below the header.
  long directory_end = static_cast<long>(kHeaderSize + (files > 0 ? kFileEntrySize * files : 0));
  long area = block_area(im);
  if (area > static_cast<long>(kImageSize)) return "the block area does not start within the image";
  if (directory_end > area) return "the file directory runs into the block area";
  for (long k = 1; k <= files; ++k) {
    long fields = field_count(im, static_cast<std::size_t>(k));
    long list = field_list(im, static_cast<std::size_t>(k));
    // A list may touch both neighbours: it can start at directory_end and end exactly at area. A
    // file without fields may hold any list offset.
    if (fields > 0 &&
        (list < directory_end || list + static_cast<long>(kFieldDescSize) * fields > area)) {
      return "a file's field list lies outside the space between the file directory and the "
             "block area";
    }
  }
  return nullptr;
}

void index_blocks(table_file& t) {
  t.first_block = block_area(t.image);
  t.modified = 0;
  int count = 0;
  walk_blocks(t, t.first_block, t.top, kEveryBlock, [&](const BlockSpan&) {
    ++count;
    return true;
  });
  t.block_count = static_cast<std::int16_t>(count);
}

position find_block(const table_file& t, int n) {
  position found = kNone;
  if (n < 1) return found;
  for_each_block(t, [&](const BlockSpan& b) {
    // The first block with the number wins; returning false then ends the walk.
    if (static_cast<int>(b.number) == n) found = b.begin;
    return found == kNone;
  });
  return found;
}

position next_block(const table_file& t, position p) {
  const BlockSpan b = span_at(t, p, t.top);
  // An unclosed block is accepted only where no further whole entry fits below top.
  assert((b.closed || b.end + kEntryBytes > t.top) &&
         "only the last block may lack its closing entry");
  return b.end;
}

void decode_entry(const table_file& t, position p, block_entry& e) {
  assert(p >= 0 && p + kEntrySize <= kImageSize);
  std::uint8_t b0 = t.image[p];
  e.table = b0 & kTableBits;
  e.file = t.image[p + kEntryFileAt];
  e.field = t.image[p + kEntryFieldAt];
  // last and aux keep the masked bit in place, not 0 or 1, so that encode_entry can OR them
  // straight back.
  e.last = b0 & kLast;
  e.aux = b0 & kAux;
}

void encode_entry(table_file& t, position p, const block_entry& e) {
  assert(p >= 0 && p + kEntrySize <= kImageSize);
  t.image[p + kEntryFileAt] = e.file;
  t.image[p + kEntryFieldAt] = e.field;
  // Nothing is masked to its own bits here: table has to stay within kTableBits, and last has to
  // be 0 or kLast, or they spill into each other.
  t.image[p] = static_cast<std::uint8_t>(e.table | (e.last & 0xFF) | (e.aux & 0xFF));
}

bool block_has_entry(const table_file& t, unsigned table, unsigned file, unsigned field,
                     position p) {
  bool found = false;
  for_each_entry(t, span_at(t, p, t.top), [&](position, const block_entry& e) {
    found = e.table == table && e.file == file && e.field == field;
    return !found;
  });
  return found;
}

position find_field(const table_image& image, int file, int field) {
  // Files and fields count from 1, so zero and below name nothing.
  if (file <= 0 || field <= 0) return kNone;
  if (file_count(image) < file) return kNone;
  std::size_t k = static_cast<std::size_t>(file);
  // The directory entry must fit in the image before its field count is read; the descriptor gets
  // the same test below, since the list offset comes from the image too.
  if (file_entry_at(k) + kFileEntrySize > image.size()) return kNone;
  if (field_count(image, k) < field) return kNone;
  std::size_t desc = field_desc_at(field_list(image, k), static_cast<std::size_t>(field));
  if (desc + kFieldDescSize > image.size()) return kNone;
  return static_cast<position>(desc);
}

bool is_reference_block(const table_file& t, position p) { return t.image[p + kEntryFieldAt] == 0; }

bool is_lone_reference(const table_file& t, position p) {
  // The first entry also closes the block, so the block is that one entry.
  return is_reference_block(t, p) && (t.image[p] & kLast) != 0;
}

}  // namespace qz
