/*
 * Loads a table file record by record into a fixed memory image, and turns memory back into such
 * records. Both readers, over a handle and over a buffer, hand read_records a small read function,
 * so they share one set of checks and results. For a handle that function is piece_reader's, and
 * held_stop keeps back the reason of a failure until it is known whether the size limit was
 * passed. The writer builds the whole content in memory first and replaces the file in one call.
 */
#include "lib/format/load_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/format/bytes.h"
#include "lib/platform/dos.h"

namespace qz {

// The running sum may wrap without harm, as only its low 16 bits are kept: 300 bytes of 0xFF add
// up to 76500 and give 10964.
std::uint16_t byte_sum(const std::uint8_t* p, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += p[i];
  return static_cast<std::uint16_t>(sum);
}

namespace {

// The file behind a handle, read in large pieces: one read serves many words.
class piece_reader {
 public:
  // The buffer is allocated once and refilled for each piece; at_ and held_ both start at 0, so
  // the first read fetches.
  piece_reader(Dos& dos, int handle) : dos_(dos), handle_(handle), piece_(kLoadReadSize) {}

  // As Dos::read: n bytes, fewer only at the end of the file, -1 when a piece they
  // need cannot be read (or lies beyond kLargestLoadFile).
  long read(void* buf, std::size_t n) {
    std::size_t got = 0;
    // A request may span two pieces: with 10 bytes left and 40 wanted, 10 are copied, the next
    // piece is fetched and 30 follow. A failure on the way gives -1 even though the 10 bytes are
    // already in buf.
    while (got < n) {
      if (at_ == held_ && !fetch()) {
        if (failed_) return -1;
        break;
      }
      std::size_t take = std::min(n - got, held_ - at_);
      std::memcpy(static_cast<std::uint8_t*>(buf) + got, piece_.data() + at_, take);
      at_ += take;
      got += take;
    }
    return static_cast<long>(got);
  }

  // Tells the size limit from a failed read, since read gives -1 for both.
  bool too_large() const { return too_large_; }

 private:
  // The next piece; false at the end of the file or when it cannot be read.
  bool fetch() {
    // Both states are final: once the file has ended or failed, the handle is not read again.
    if (ended_ || failed_) return false;
    long r = dos_.read(handle_, piece_.data(), piece_.size());
    if (r < 0) {
      failed_ = true;
      return false;
    }
    // Counted as the bytes arrive, so the limit holds even where the size asked beforehand was
    // wrong or the file grew. Exactly 32 full pieces, 1048576 bytes, pass; one byte more fails
    // before any of its piece is handed out.
    total_ += static_cast<std::size_t>(r);
    if (total_ > kLargestLoadFile) {
      too_large_ = failed_ = true;
      return false;
    }
    // Dos::read gives fewer bytes than asked only at the end of the file.
    ended_ = static_cast<std::size_t>(r) < piece_.size();
    at_ = 0;
    held_ = static_cast<std::size_t>(r);
    return r > 0;
  }

  Dos& dos_;
  int handle_;
  std::vector<std::uint8_t> piece_;
  // The bytes of piece_ from at_ up to held_ are still to be given out; when the two are equal a
  // new piece is needed.
  std::size_t at_ = 0;
  std::size_t held_ = 0;
  std::size_t total_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool too_large_ = false;
};

// The reading steps, over `read` (a read of the file: n bytes, fewer only at its end, or
// negative on failure), so that a handle and a buffer are read by the same code.
template <class Read>
LoadResult read_records(Read read, std::span<std::uint8_t, kImageSize> image, std::uint16_t& base,
                        std::uint16_t& top, std::uint16_t& has_end, std::uint16_t& end_value,
                        load_observer* observer) {
  // Cleared at once, unlike base and top, which are set only on success. After an error has_end
  // and end_value may therefore hold what an end record before it said.
  has_end = 0;
  // A file without data records leaves these as they are, so even an empty file is read
  // successfully, with base 0xFFFF and top 0.
  std::uint16_t low = 0xFFFF;
  std::uint16_t high = 0;
  bool first = true;
  std::size_t at = 0;
  // A word read short: the file has ended, and the format error that follows is told
  // as that cut.
  bool cut = false;
  load_stop stop;
  // The first cut seen keeps its reason. A file that ends one byte into a length word fails at the
  // address word, but is reported as kLengthWordCut and not as kNoAddressWord. A read error
  // overrides the cut.
  auto stopped = [&](LoadResult result, LoadStopReason reason) {
    if (observer != nullptr) {
      if (!cut || result == kLoadReadError) stop.reason = reason;
      stop.low = low;
      stop.high = high;
      observer->stopped(stop);
    }
    return result;
  };
  for (;;) {
    stop = load_stop{};
    stop.at = at;
    std::uint8_t word[2] = {0, 0};
    long got = read(word, 2);
    // The one successful way out: the file ends exactly between two records.
    if (got == 0) {
      base = low;
      top = high;
      return kLoadRead;
    }
    if (got < 0) return stopped(kLoadReadError, LoadStopReason::kWordUnreadable);
    // One byte of a length word: the next read meets the end of the file.
    if (got == 1) {
      cut = true;
      stop.reason = LoadStopReason::kLengthWordCut;
    }
    std::uint16_t length = get16(word);
    got = read(word, 2);
    if (got < 0) return stopped(kLoadReadError, LoadStopReason::kWordUnreadable);
    if (got == 0) return stopped(kLoadFormatError, LoadStopReason::kNoAddressWord);
    if (got == 1 && !cut) {
      cut = true;
      stop.reason = LoadStopReason::kAddressWordCut;
    }
    std::uint16_t address = get16(word);
    stop.length = length;
    stop.address = address;
    std::size_t offset = 0;
    // An end record does not end the loop. Records may follow it, and the last end record decides
    // end_value.
    if (length == 0) {
      has_end = 1;
      end_value = address;
    } else {
      // The first data record fixes the base for good; later ones may come in any order and
      // overlap, as long as none starts lower.
      if (first) {
        first = false;
        low = address;
      } else if (address < low) {
        return stopped(kLoadFormatError, LoadStopReason::kBelowBase);
      }
      offset = static_cast<std::size_t>(address - low);
      // With base 0x1000, a record at 0x4FF0 has offset 16368: 16 bytes just fit, 17 do not. The
      // sum is taken in size_t, so it cannot wrap.
      if (offset + length > image.size()) {
        return stopped(kLoadFormatError, LoadStopReason::kBeyondImage);
      }
      // The end of the data must itself fit in 16 bits, because it may become top: at 0xFFF0, 15
      // bytes are taken and 16 are refused.
      if (std::size_t{address} + length > 0xFFFF) {
        return stopped(kLoadFormatError, LoadStopReason::kPastAddressFFFF);
      }
      // The data goes straight into the image, before its check word is seen, which is why a
      // failed reading leaves a partly filled image. A failed read gives -1, which differs from
      // every length and so ends here too.
      got = read(image.data() + offset, length);
      if (got != length) {
        stop.got = got;
        return stopped(kLoadFormatError, LoadStopReason::kDataCut);
      }
      // The top is the highest end so far, not the end of the last record, since records need not
      // be in order.
      std::uint16_t end = static_cast<std::uint16_t>(address + length);
      if (end > high) high = end;
    }
    got = read(word, 2);
    if (got != 2) {
      return stopped(kLoadFormatError, got == 0 ? LoadStopReason::kNoCheckWord
                                                : LoadStopReason::kCheckWordCut);
    }
    if (observer != nullptr) observer->record({at, length, address, offset, get16(word)});
    // Three words surround the data: a record of 40 bytes at offset 0 puts the next one at 46.
    at += std::size_t{length} + 6;
  }
}

std::string at_record(const char* what, std::size_t offset) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s of the record at file offset %zu", what, offset);
  return buf;
}

// Passes what a reading sees on to another observer, but keeps why it stopped until
// the reading is over: its pieces may yet have run past kLargestLoadFile.
class held_stop : public load_observer {
 public:
  explicit held_stop(load_observer* to) : to_(to) {}
  void record(const load_record& r) override {
    if (to_ != nullptr) to_->record(r);
  }
  // Records are passed on at once, but a stop is only stored, because the caller may have to
  // replace it by kTooLarge.
  void stopped(const load_stop& s) override {
    stop_ = s;
    stopped_ = true;
  }
  void pass_on() {
    if (to_ != nullptr && stopped_) to_->stopped(stop_);
  }

 private:
  load_observer* to_;
  load_stop stop_;
  bool stopped_ = false;
};

// Every refusal for size is told the same way, with the record fields at their defaults, as no
// single record is to blame.
LoadResult too_large(load_observer* observer) {
  if (observer != nullptr) {
    load_stop stop;
    stop.reason = LoadStopReason::kTooLarge;
    observer->stopped(stop);
  }
  return kLoadFormatError;
}

}  // namespace

std::string describe_load_stop(const load_stop& s) {
  char buf[96];
  switch (s.reason) {
    case LoadStopReason::kWordUnreadable:
      return at_record("a word could not be read", s.at);
    case LoadStopReason::kLengthWordCut:
      return at_record("the file ends one byte into the length word", s.at);
    case LoadStopReason::kNoAddressWord:
      return at_record("the file ends where the address word", s.at) + " should be";
    case LoadStopReason::kAddressWordCut:
      return at_record("the file ends inside the address word", s.at);
    case LoadStopReason::kBelowBase:
      std::snprintf(buf, sizeof buf,
                    " lies below the first data record (address 0x%04X, base 0x%04X)", s.address,
                    s.low);
      return at_record("the data", s.at) + buf;
    case LoadStopReason::kBeyondImage:
      return at_record("the data", s.at) + " does not fit in the 16384-byte image";
    case LoadStopReason::kPastAddressFFFF:
      return at_record("the data", s.at) + " runs past address 0xFFFF";
    case LoadStopReason::kDataCut:
      std::snprintf(buf, sizeof buf, " (%ld of %u bytes)", s.got, unsigned{s.length});
      return at_record("the file ends inside the data", s.at) + buf;
    case LoadStopReason::kNoCheckWord:
      return at_record("the file ends where the check word", s.at) + " should be";
    case LoadStopReason::kCheckWordCut:
      return at_record("the file ends inside the check word", s.at);
    case LoadStopReason::kTooLarge:
      std::snprintf(buf, sizeof buf, "the file holds more than %zu bytes, more than any table",
                    kLargestLoadFile);
      return buf;
  }
  return at_record("the reading stopped", s.at);
}

LoadResult read_load_file(Dos& dos, int handle, std::span<std::uint8_t, kImageSize> image,
                          std::uint16_t& base, std::uint16_t& top, std::uint16_t& has_end,
                          std::uint16_t& end_value, load_observer* observer) {
  // A file far larger than any table (a sparse one, say) is not read through.
  if (dos.size(handle) > static_cast<long long>(kLargestLoadFile)) return too_large(observer);
  piece_reader file(dos, handle);
  held_stop held(observer);
  LoadResult r = read_records([&](void* p, std::size_t n) { return file.read(p, n); }, image,
                              base, top, has_end, end_value, &held);
  // This outranks r: to read_records the limit looked like a plain read failure. The stored stop
  // is dropped, so the observer hears of one reason only.
  if (file.too_large()) return too_large(observer);
  held.pass_on();
  return r;
}

LoadResult read_load_bytes(std::span<const std::uint8_t> file,
                           std::span<std::uint8_t, kImageSize> image, std::uint16_t& base,
                           std::uint16_t& top, std::uint16_t& has_end, std::uint16_t& end_value,
                           load_observer* observer) {
  if (file.size() > kLargestLoadFile) return too_large(observer);
  std::size_t pos = 0;
  auto read = [&](void* p, std::size_t n) {
    // pos never passes the file's size, so the difference cannot wrap; at the end got is 0 and the
    // copy is skipped.
    std::size_t got = std::min(n, file.size() - pos);
    if (got > 0) std::memcpy(p, file.data() + pos, got);
    pos += got;
    return static_cast<long>(got);
  };
  return read_records(read, image, base, top, has_end, end_value, observer);
}

std::vector<std::uint8_t> encode_load_file(const std::uint8_t* data, std::uint16_t count,
                                           std::uint16_t base, std::uint16_t has_end,
                                           std::uint16_t end_value, CheckWords checks) {
  std::vector<std::uint8_t> out;
  // Six bytes for each full record, one partial record and the end record: 4000 bytes need at most
  // 4 records, so 4024 bytes are reserved.
  out.reserve(count + (count / kRecordData + 2) * 6);
  auto record = [&](std::uint16_t length, std::uint16_t address, const std::uint8_t* bytes) {
    std::uint8_t head[4];
    put16(head, length);
    put16(head + 2, address);
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), bytes, bytes + length);
    // The sum covers both head words and the data, and adding the check word to it gives 0 modulo
    // 65536. For length 2, address 0x0100 and data 5, 6 it is 14, so the check word is 0xFFF2.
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
  // Length 0 means that data is not read here. Without data and without an end value the result is
  // empty.
  if (has_end != 0) record(0, end_value, data);
  return out;
}

bool write_load_file(Dos& dos, int handle, const std::uint8_t* data, std::uint16_t count,
                     std::uint16_t base, std::uint16_t has_end, std::uint16_t end_value,
                     CheckWords checks) {
  std::vector<std::uint8_t> bytes = encode_load_file(data, count, base, has_end, end_value, checks);
  return dos.replace(handle, bytes.data(), bytes.size());
}

}  // namespace qz
