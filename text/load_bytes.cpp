/*
 * Reads a load-format file held in memory into an image with its base and top, and words each
 * fault so that it names the record where it happened. load_table_bytes walks the records in file
 * order, marks the image bytes they cover, and stops at the first fault with the result so far.
 * After a whole read it encodes the table again through writer_bytes, which sizes the image with
 * image_length, and adds a note when the bytes differ from the file's.
 */
#include <cstdio>
#include <cstring>

#include "lib/format/bytes.h"
#include "text/table_text.h"

namespace qz {
namespace {

std::string at_record(const char* what, std::size_t offset) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s of the record at file offset %zu", what, offset);
  return buf;
}

// Ranges of image offsets below `length` that no data record covered.
std::string uncovered_ranges(const std::vector<bool>& covered, std::size_t length) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < length;) {
    if (covered[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < length && !covered[j]) ++j;
    // Four ranges are listed at most; when a fifth is found, ", ..." stands for it and for
    // whatever follows.
    if (shown == 4) {
      out += ", ...";
      break;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s0x%04zX to 0x%04zX", shown ? ", " : "", i, j - 1);
    out += buf;
    ++shown;
    i = j;
  }
  return out;
}

}  // namespace

// Follows read_load_file step by step over a byte buffer: a read there never fails, so
// the only results are 0 and 2, and each 2 is told with the record where it happened.
loaded_table load_table_bytes(std::span<const std::uint8_t> file) {
  loaded_table l;
  table_file& t = l.t;
  // These starting values stay when the file has no data record, so base becomes 0xFFFF and top 0.
  std::uint16_t low = 0xFFFF;
  std::uint16_t high = 0;
  bool first = true;
  std::vector<bool> covered(kImageSize, false);
  std::size_t pos = 0;
  auto fail = [&](std::string what) {
    l.result = kLoadFormatError;
    l.fault = "not in load format: " + what;
    t.base = low;
    t.top = high;
    return l;
  };
  while (pos < file.size()) {
    std::size_t record = pos;
    std::size_t left = file.size() - pos;
    if (left == 1) return fail(at_record("the file ends one byte into the length word", record));
    if (left == 2)
      return fail(at_record("the file ends where the address word", record) + " should be");
    if (left == 3) return fail(at_record("the file ends inside the address word", record));
    std::uint16_t length = get16(&file[pos]);
    std::uint16_t address = get16(&file[pos + 2]);
    pos += 4;
    // A zero length word marks an end record, whose address word is the end value. Reading goes on
    // behind its check word, so a later end record replaces the value.
    if (length == 0) {
      t.has_end = 1;
      t.end_value = address;
    } else {
      if (first) {
        first = false;
        low = address;
      } else if (address < low) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      " lies below the first data record (address 0x%04X, base 0x%04X)", address,
                      low);
        return fail(at_record("the data", record) + buf);
      }
      // Offsets count from the first data record: with base 0x0200, data at 0x0310 lands at image
      // offset 0x0110.
      std::size_t offset = static_cast<std::size_t>(address - low);
      if (offset + length > kImageSize) {
        return fail(at_record("the data", record) + " does not fit in the 16384-byte image");
      }
      if (std::size_t{address} + length > 0xFFFF) {
        return fail(at_record("the data", record) + " runs past address 0xFFFF");
      }
      if (file.size() - pos < length) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " (%zu of %u bytes)", file.size() - pos, unsigned{length});
        return fail(at_record("the file ends inside the data", record) + buf);
      }
      // Reached only when the record fits the image and its data lies whole in the buffer, so cut
      // data copies nothing.
      std::memcpy(t.image.data() + offset, &file[pos], length);
      for (std::size_t i = offset; i < offset + length; ++i) covered[i] = true;
      pos += length;
      l.has_data = true;
      std::uint16_t end = static_cast<std::uint16_t>(address + length);
      if (end > high) high = end;
    }
    if (file.size() == pos)
      return fail(at_record("the file ends where the check word", record) + " should be");
    if (file.size() - pos < 2)
      return fail(at_record("the file ends inside the check word", record));
    pos += 2;
  }
  t.base = low;
  t.top = high;
  if (l.has_data) {
    std::string gaps = uncovered_ranges(covered, image_length(l));
    if (!gaps.empty()) {
      l.notes.push_back("image bytes " + gaps + " lie in no record of the file; they read as 0");
    }
  }
  // The encoding depends on has_data and on the base and top just stored, so it has to come after
  // them.
  std::vector<std::uint8_t> written = writer_bytes(l);
  if (written.size() != file.size() || !std::equal(written.begin(), written.end(), file.begin())) {
    l.notes.push_back(
        "the file's records are not as the tools write them; "
        "assembling its text gives the tools' form");
  }
  return l;
}

std::size_t image_length(const loaded_table& l) {
  // Without data, top 0 minus base 0xFFFF would wrap to 1 in 16 bits, hence the separate test.
  if (!l.has_data) return 0;
  std::size_t n = static_cast<std::uint16_t>(l.t.top - l.t.base);
  return n < kImageSize ? n : kImageSize;
}

std::vector<std::uint8_t> writer_bytes(const loaded_table& l) {
  return encode_load_file(l.t.image.data(), static_cast<std::uint16_t>(image_length(l)), l.t.base,
                          l.t.has_end, l.t.end_value);
}

}  // namespace qz
