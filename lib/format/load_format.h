// The load format: every table file is a run of records, each a length word, an
// address word, the data bytes and a check word (all words 16-bit little-endian). A
// record with length 0 is an end record whose address word is the end value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz {

class Dos;

constexpr std::size_t kImageSize = 16384;  // the memory image a table file loads into
constexpr std::size_t kRecordData = 1536;  // the writers' largest data record
// Larger than any table file can be (a table is at most 16 KiB of data): a larger file
// is refused as a format error before it is read.
constexpr std::size_t kLargestLoadFile = std::size_t{1} << 20;
// What the reader asks of one read: a whole table file and more.
constexpr std::size_t kLoadReadSize = 32768;

// What reading a load-format file came to. The enumerators are written unqualified.
enum class LoadResult {
  kLoadRead,         // the whole file was read
  kLoadReadError,    // a length or address word could not be read
  kLoadFormatError,  // the file is not in the load format
};
using enum LoadResult;

// The sum of count bytes, modulo 65536.
[[nodiscard]] std::uint16_t byte_sum(const std::uint8_t* p, std::size_t count);

// What a reading saw, for a caller that shows a file's records rather than only loading
// them (the text tool): each whole record, and why the reading stopped short.
struct load_record {
  std::size_t at = 0;          // the record's file offset
  std::uint16_t length = 0;    // 0 for an end record
  std::uint16_t address = 0;   // an end record's end value
  std::size_t offset = 0;      // a data record: the image offset its bytes went to
  std::uint16_t check = 0;     // the check word as stored
};

enum class LoadStopReason {
  kWordUnreadable,   // a read of a length or address word failed (kLoadReadError)
  kLengthWordCut,    // the file ends one byte into a length word
  kNoAddressWord,    // the file ends where an address word should be
  kAddressWordCut,   // the file ends inside an address word
  kBelowBase,        // a data record lies below the first data record
  kBeyondImage,      // a data record would not fit in the image
  kPastAddressFFFF,  // a data record would run past address 0xFFFF
  kDataCut,          // the file ends inside a record's data, or their read failed
  kNoCheckWord,      // the file ends where a check word should be
  kCheckWordCut,     // the file ends inside a check word, or its read failed
  kTooLarge,         // the file holds more than kLargestLoadFile bytes; none was read
};

struct load_stop {
  LoadStopReason reason = LoadStopReason::kWordUnreadable;
  std::size_t at = 0;          // the file offset of the record being read
  std::uint16_t length = 0;    // its length and address words, once read
  std::uint16_t address = 0;
  long got = 0;                // kDataCut: the data bytes there were, negative when unreadable
  std::uint16_t low = 0xFFFF;  // what base and top would have been: the first data
  std::uint16_t high = 0;      // record's address, the highest end of data read whole
};

// Told about a reading as it goes; both calls do nothing unless overridden.
class load_observer {
 public:
  virtual ~load_observer() = default;
  virtual void record(const load_record&) {}  // after the record's check word
  virtual void stopped(const load_stop&) {}   // before an error is given
};

// Reads the whole file behind handle into image: the byte of address a goes to
// image[a - base], base being the first data record's address. Gives kLoadRead (base
// and top set; has_end and end_value as the end records said, end_value untouched when
// there was none), kLoadReadError (a length or address word could not be read) or
// kLoadFormatError (the file ends inside a record, a data record lies below base, or
// one would not fit in the image or would wrap past address 0xFFFF, or the file holds
// more than kLargestLoadFile bytes). Check words are read but not tested. After an
// error, base and top are untouched and the image holds what was read so far. An
// observer is told why a reading stopped short. The file is read in pieces of
// kLoadReadSize bytes, and a piece that cannot be read fails the word or the data that
// needed it first: a length or address word gives kLoadReadError, data or a check word
// kLoadFormatError.
[[nodiscard]] LoadResult read_load_file(Dos& dos, int handle,
                                        std::span<std::uint8_t, kImageSize> image,
                                        std::uint16_t& base, std::uint16_t& top,
                                        std::uint16_t& has_end, std::uint16_t& end_value,
                                        load_observer* observer = nullptr);

// Why a reading stopped short, in words, with the file offset of the record: "the file
// ends inside the data of the record at file offset 12 (3 of 40 bytes)".
[[nodiscard]] std::string describe_load_stop(const load_stop& s);

// Keeps where and why a reading stopped short, for a note that says so.
struct load_stop_keeper : load_observer {
  load_stop stop;
  void stopped(const load_stop& s) override { stop = s; }
};

// read_load_file over a whole file held in memory: the same steps, results and image.
// A read there never fails, so the result is kLoadRead or kLoadFormatError.
[[nodiscard]] LoadResult read_load_bytes(std::span<const std::uint8_t> file,
                                         std::span<std::uint8_t, kImageSize> image,
                                         std::uint16_t& base, std::uint16_t& top,
                                         std::uint16_t& has_end, std::uint16_t& end_value,
                                         load_observer* observer = nullptr);

enum class CheckWords { kComputed, kZero };

// The records that store count bytes from data at base: data records of at most 1536
// bytes at base, base + 1536, ..., then the end record when has_end is non-zero.
// Check words are the two's complement of each record's byte sum, or all zero.
[[nodiscard]] std::vector<std::uint8_t> encode_load_file(const std::uint8_t* data,
                                                         std::uint16_t count, std::uint16_t base,
                                                         std::uint16_t has_end,
                                                         std::uint16_t end_value,
                                                         CheckWords checks = CheckWords::kComputed);

// Replaces the content of the file behind handle by those records (crash-safe: the
// file holds its old or its new content, never a mix). Whether it was written.
[[nodiscard]] bool write_load_file(Dos& dos, int handle, const std::uint8_t* data,
                                   std::uint16_t count, std::uint16_t base, std::uint16_t has_end,
                                   std::uint16_t end_value,
                                   CheckWords checks = CheckWords::kComputed);

}  // namespace qz
