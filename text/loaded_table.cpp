#include <algorithm>
#include <cstdio>

#include "lib/platform/output.h"
#include "text/table_text.h"
#include "text/text_messages.h"

namespace qz {
namespace {

// What the text form tells about a file's records beyond the image: which image bytes
// they covered, and why a reading stopped.
struct record_watch : load_observer {
  std::vector<bool> covered = std::vector<bool>(kImageSize, false);
  load_stop stop;

  void record(const load_record& r) override {
    std::fill_n(covered.begin() + static_cast<long>(r.offset), r.length, true);
  }
  void stopped(const load_stop& s) override { stop = s; }
};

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
    if (shown == 4) {
      out += ", ...";
      break;
    }
    char buf[48];
    const char* comma = shown ? ", " : "";
    std::snprintf(buf, sizeof buf, format_of(kTextNotes, TextNote::kGapRange), comma, i, j - 1);
    out += buf;
    ++shown;
    i = j;
  }
  return out;
}

}  // namespace

loaded_table load_table_bytes(std::span<const std::uint8_t> file) {
  loaded_table l;
  table_file& t = l.t;
  record_watch watch;
  l.result = read_load_bytes(file, t.image, t.base, t.top, t.has_end, t.end_value, &watch);
  if (l.result != kLoadRead) {
    l.fault = printed(format_of(kTextNotes, TextNote::kNotLoadFormat),
                      describe_load_stop(watch.stop).c_str());
    if (watch.stop.reason == LoadStopReason::kDataCut) {
      // The bytes of the cut record went into the image; the text shows the records
      // before it, which end where it begins.
      t.image = {};
      std::uint16_t base = 0, top = 0;
      (void)read_load_bytes(file.first(watch.stop.at), t.image, base, top, t.has_end,
                            t.end_value);
    }
    t.base = watch.stop.low;
    t.top = watch.stop.high;
  }
  // A data record read whole ends above address 0.
  l.has_data = t.top != 0;
  if (l.result != kLoadRead) return l;
  if (l.has_data) {
    std::string gaps = uncovered_ranges(watch.covered, image_length(l));
    if (!gaps.empty()) {
      l.notes.push_back(printed(format_of(kTextNotes, TextNote::kImageGaps), gaps.c_str()));
    }
  }
  auto same = [&](const std::vector<std::uint8_t>& b) {
    return b.size() == file.size() && std::equal(b.begin(), b.end(), file.begin());
  };
  l.writer_form = same(encoded(l, CheckWords::kComputed));
  l.delete_copy_form = !l.writer_form && (l.t.has_end != 0) == (l.t.end_value != 0) &&
                       same(encoded(l, CheckWords::kZero));
  return l;
}

std::size_t image_length(const loaded_table& l) {
  if (!l.has_data) return 0;
  std::size_t n = static_cast<std::uint16_t>(l.t.top - l.t.base);
  return n < kImageSize ? n : kImageSize;
}

std::vector<std::uint8_t> encoded(const loaded_table& l, CheckWords checks) {
  return encode_load_file(l.t.image.data(), static_cast<std::uint16_t>(image_length(l)), l.t.base,
                          l.t.has_end, l.t.end_value, checks);
}

bool is_delete_copy(const loaded_table& l, table_kind kind) {
  return kind == table_kind::kTableOfTables && l.delete_copy_form;
}

std::vector<std::uint8_t> writer_bytes(const loaded_table& l, table_kind kind) {
  return encoded(l, is_delete_copy(l, kind) ? CheckWords::kZero : CheckWords::kComputed);
}

}  // namespace qz
