#include "lib/format/load_format.h"

#include "lib/format/bytes.h"
#include "lib/platform/dos.h"

namespace qz {

std::uint16_t byte_sum(const std::uint8_t* p, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += p[i];
  return static_cast<std::uint16_t>(sum);
}

int read_load_file(Dos& dos, int handle, std::span<std::uint8_t, kImageSize> image,
                   std::uint16_t& base, std::uint16_t& top, std::uint16_t& has_end,
                   std::uint16_t& end_value) {
  has_end = 0;
  std::uint16_t low = 0xFFFF;
  std::uint16_t high = 0;
  bool first = true;
  for (;;) {
    std::uint8_t word[2] = {0, 0};
    long got = dos.read(handle, word, 2);
    if (got == 0) {
      base = low;
      top = high;
      return kLoadRead;
    }
    if (got < 0) return kLoadReadError;
    // One byte of a length word: the next read meets the end of the file.
    std::uint16_t length = get16(word);
    got = dos.read(handle, word, 2);
    if (got < 0) return kLoadReadError;
    if (got == 0) return kLoadFormatError;
    std::uint16_t address = get16(word);
    if (length == 0) {
      has_end = 1;
      end_value = address;
    } else {
      if (first) {
        first = false;
        low = address;
      } else if (address < low) {
        return kLoadFormatError;
      }
      std::size_t offset = static_cast<std::size_t>(address - low);
      if (offset + length > image.size() || std::size_t{address} + length > 0xFFFF) {
        return kLoadFormatError;
      }
      got = dos.read(handle, image.data() + offset, length);
      if (got != length) return kLoadFormatError;
      std::uint16_t end = static_cast<std::uint16_t>(address + length);
      if (end > high) high = end;
    }
    if (dos.read(handle, word, 2) != 2) return kLoadFormatError;
  }
}

std::vector<std::uint8_t> encode_load_file(const std::uint8_t* data, std::uint16_t count,
                                           std::uint16_t base, std::uint16_t has_end,
                                           std::uint16_t end_value, CheckWords checks) {
  std::vector<std::uint8_t> out;
  out.reserve(count + (count / kRecordData + 2) * 6);
  auto record = [&](std::uint16_t length, std::uint16_t address, const std::uint8_t* bytes) {
    std::uint8_t head[4];
    put16(head, length);
    put16(head + 2, address);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), bytes, bytes + length);
    std::uint16_t sum = static_cast<std::uint16_t>(byte_sum(head, 4) + byte_sum(bytes, length));
    std::uint8_t check[2];
    put16(check, checks == CheckWords::kZero ? 0 : static_cast<std::uint16_t>(-sum));
    out.insert(out.end(), check, check + 2);
  };
  std::size_t done = 0;
  while (done < count) {
    std::size_t chunk = count - done < kRecordData ? count - done : kRecordData;
    record(static_cast<std::uint16_t>(chunk), static_cast<std::uint16_t>(base + done),
           data + done);
    done += chunk;
  }
  if (has_end != 0) record(0, end_value, data);
  return out;
}

int write_load_file(Dos& dos, int handle, const std::uint8_t* data, std::uint16_t count,
                    std::uint16_t base, std::uint16_t has_end, std::uint16_t end_value,
                    CheckWords checks) {
  std::vector<std::uint8_t> bytes = encode_load_file(data, count, base, has_end, end_value, checks);
  return dos.replace(handle, bytes.data(), bytes.size()) ? 1 : 0;
}

}  // namespace qz
