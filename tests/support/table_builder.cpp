/*
 * Turns a table description into image bytes in one forward pass, with a running offset that
 * places the field descriptors and then the block entries. The file encoders wrap such images in
 * the load format, and blocks_of goes the other way, from an image back to descriptions, so that
 * tests can compare a result with what they expect.
 */
#include "tests/support/table_builder.h"

#include <cassert>
#include <cstring>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"

namespace qz::test {

// Vectors of blocks compare through this, so the result of blocks_of can be checked with a plain
// equality.
bool operator==(const EntrySpec& a, const EntrySpec& b) {
  return a.table == b.table && a.file == b.file && a.field == b.field && a.aux == b.aux;
}

table_file build_table(const TableSpec& layout) {
  table_file t;
  std::uint8_t* im = t.image.data();
  std::memset(im, ' ', 20);
  // A name shorter than 20 bytes keeps the blanks behind it; a longer one is cut at 20.
  std::memcpy(im, layout.name.data(), layout.name.size() < 20 ? layout.name.size() : 20);
  put16(im + 20, static_cast<std::uint16_t>(layout.files.size()));
  put16(im + 24, layout.number);
  // The descriptors start right behind the file directory, whose size depends on the number of
  // files.
  std::size_t at = kHeaderSize + kFileEntrySize * layout.files.size();
  for (std::size_t k = 0; k < layout.files.size(); ++k) {
    std::uint8_t* entry = im + kHeaderSize + kFileEntrySize * k;
    // The filler covers the whole entry first, so the two words stored next must come after it.
    // File 1 gets 0xA0, file 2 gets 0xA1.
    for (std::size_t i = 0; i < kFileEntrySize; ++i) entry[i] = static_cast<std::uint8_t>(0xA0 + k);
    put16(entry + 8, static_cast<std::uint16_t>(at));
    put16(entry + 10, static_cast<std::uint16_t>(layout.files[k].size()));
    for (std::size_t j = 0; j < layout.files[k].size(); ++j) {
      std::uint8_t* desc = im + at;
      // The second field of file 1 gets 0x11 and the first field of file 2 gets 0x20, so a test
      // can tell which descriptor it found.
      for (std::size_t i = 0; i < 7; ++i) desc[i] = static_cast<std::uint8_t>(0x10 * (k + 1) + j);
      const FieldSpec& f = layout.files[k][j];
      desc[7] = static_cast<std::uint8_t>(f.block | (f.no_add ? kNoAddBit : 0));
      at += kFieldDescSize;
    }
  }
  // All descriptors are placed by now, so the offset is the start of the block area.
  put16(im + 22, static_cast<std::uint16_t>(at));
  for (const BlockSpec& b : layout.blocks) {
    // The last flag sits on an entry, so an empty block would have nothing to mark its end.
    assert(!b.empty());
    for (std::size_t i = 0; i < b.size(); ++i) {
      const EntrySpec& e = b[i];
      // One byte holds the table number and both flags: table 2 as the closing entry gives 0x82.
      im[at] = static_cast<std::uint8_t>(e.table | (e.aux ? kAux : 0) | (i + 1 == b.size() ? kLast : 0));
      im[at + 1] = e.file;
      im[at + 2] = e.field;
      at += kEntrySize;
    }
  }
  assert(at <= kImageSize);
  t.top = static_cast<std::uint16_t>(at);
  t.base = 0;
  return t;
}

std::vector<std::uint8_t> table_image_bytes(const TableSpec& layout) {
  table_file t = build_table(layout);
  return std::vector<std::uint8_t>(t.image.begin(), t.image.begin() + t.top);
}

std::vector<std::uint8_t> table_file_bytes(const table_file& t) {
  return encode_load_file(t.image.data(), t.top, 0, t.has_end, t.end_value);
}

std::vector<std::uint8_t> table_file_bytes(const TableSpec& layout, bool has_end,
                                           std::uint16_t end_value) {
  table_file t = build_table(layout);
  t.has_end = has_end;
  t.end_value = end_value;
  return table_file_bytes(t);
}

std::vector<BlockSpec> blocks_of(const table_file& t) {
  std::vector<BlockSpec> blocks;
  BlockSpec current;
  for (position p = block_area(t.image); p + 3 <= t.top; p += 3) {
    block_entry e;
    decode_entry(t, p, e);
    current.push_back({e.table, e.file, e.field, e.aux != 0});
    if (e.last) {
      blocks.push_back(current);
      current.clear();
    }
  }
  // Entries left without a closing flag are kept as a final block, so a comparison shows them
  // instead of losing them.
  if (!current.empty()) blocks.push_back(current);
  return blocks;
}

std::uint8_t block_byte_of(const table_file& t, int file, int field) {
  position p = find_field(t.image, file, field);
  // The field must exist in the table; the lookup is not meant for probing.
  assert(p != kNone);
  return block_byte(t.image, p);
}

std::vector<std::uint8_t> table_of_tables_image(const std::vector<std::string>& prefixes) {
  std::vector<std::uint8_t> im(prefixes.size() * 6);
  for (std::size_t k = 0; k < prefixes.size(); ++k) {
    im[6 * k] = static_cast<std::uint8_t>(prefixes[k][0]);
    im[6 * k + 1] = static_cast<std::uint8_t>(prefixes[k][1]);
    // Slot 1 gets 1, 2, 3, 4 and slot 2 gets 2, 3, 4, 5. Two characters are read from each prefix,
    // so a free slot needs two blanks.
    for (int i = 0; i < 4; ++i) im[6 * k + 2 + i] = static_cast<std::uint8_t>(k + 1 + i);
  }
  return im;
}

std::vector<std::uint8_t> table_of_tables_file(const std::vector<std::string>& prefixes) {
  return load_file(table_of_tables_image(prefixes));
}

std::vector<std::uint8_t> load_file(const std::vector<std::uint8_t>& data, std::uint16_t base,
                                    bool has_end, std::uint16_t end_value) {
  return encode_load_file(data.data(), static_cast<std::uint16_t>(data.size()), base, has_end,
                          end_value);
}

}  // namespace qz::test
