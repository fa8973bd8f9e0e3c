// Pushes two fuzzed application tables through what the install and remove tools do
// to a pair of tables: the load checks, index_blocks, validate_table (with and without
// a new number), link_tables in both directions and unlink_application of each
// table's number from the other. After every edit the block area must still be whole
// blocks from first_block to top, block_count must count them, and the header must
// keep its file count, block area and table number (but for a new number); after an
// unlink no entry may name the number taken out. A breach aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/table_pair.h"
#include "lib/rules/link.h"
#include "lib/rules/unlink.h"
#include "lib/rules/validate.h"
#include "lib/table/table_image.h"
#include "lib/tool/rule_words.h"

namespace qz::fuzz {
namespace {

Output* null_output() {
  static Output* out = new Output(Output::refusing());
  return out;
}

constexpr position kEntry = static_cast<position>(kEntrySize);

[[noreturn]] void breach(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// As load_table leaves a table: the image zeroed, then the file's bytes at base 0.
bool load(const std::uint8_t* data, std::size_t size, table_file& t) {
  if (size > kImageSize) return false;  // the reader refuses what does not fit
  t.image.fill(0);
  if (size > 0) std::memcpy(t.image.data(), data, size);
  t.base = 0;
  t.top = static_cast<std::uint16_t>(size);
  return table_format_fault(t) == nullptr && table_layout_fault(t) == nullptr;
}

// The header words that no edit of the block area may touch.
struct HeaderWords {
  std::int16_t file_count;
  std::uint16_t block_area;
  std::uint16_t table_number;
};

HeaderWords header_of(const table_file& t) {
  return {file_count(t.image), block_area(t.image), table_number(t.image)};
}

void check_structure(const table_file& t, const HeaderWords& before) {
  if (t.top > kImageSize) breach("top beyond the image");
  HeaderWords now = header_of(t);
  if (now.file_count != before.file_count) breach("file_count changed");
  if (now.block_area != before.block_area) breach("block_area changed");
  if (now.table_number != before.table_number) breach("table_number changed");
  if (t.first_block != static_cast<position>(now.block_area)) breach("first_block moved");
  if (t.first_block > t.top) breach("block area starts beyond top");
  if ((t.top - t.first_block) % kEntrySize != 0) breach("block area not whole entries");
  int count = 0;
  position p = t.first_block;
  while (p < t.top) {
    position end = p;
    while (end + kEntry <= t.top && (t.image[end] & kLast) == 0) end += kEntry;
    if (end + kEntry > t.top) breach("final block not closed");
    end += kEntry;
    if (next_block(t, p) != end) breach("next_block disagrees with the entries");
    p = end;
    ++count;
  }
  if (p != t.top) breach("walk does not end at top");
  if (count != t.block_count) breach("block_count does not match the blocks");
}

void check_names_none(const table_file& t, unsigned number) {
  for (position p = t.first_block; p + kEntry <= t.top; p += kEntry) {
    block_entry e;
    decode_entry(t, p, e);
    if (e.table == number) breach("an entry still names the removed number");
  }
}

bool same_record(const table_file& a, const table_file& b) {
  return a.image == b.image && a.top == b.top && a.base == b.base &&
         a.first_block == b.first_block && a.block_count == b.block_count &&
         a.modified == b.modified;
}

// validate_table leaves a table it fails exactly as it was.
bool validate(table_file& t, std::uint16_t new_number) {
  static table_file before;
  before = t;
  if (validate_table(t, new_number)) return true;
  if (!same_record(t, before)) breach("a failed validation changed the table");
  return false;
}

bool application_number(unsigned n) { return n >= 1 && n <= 31; }

// The records live outside the call: each holds a 16 KiB image.
table_file p_record;
table_file q_record;

}  // namespace
}  // namespace qz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  using namespace qz::fuzz;
  rule_printer said(null_output());  // the words of every event are made, and dropped
  rule_observer* out = &said;
  TablePair pair;
  if (!split_pair(data, size, pair)) return 0;
  table_file& p = p_record;
  table_file& q = q_record;
  p = table_file{};
  q = table_file{};
  if (!load(pair.first, pair.first_size, p) || !load(pair.second, pair.second_size, q)) return 0;
  index_blocks(p);
  index_blocks(q);
  HeaderWords hp = header_of(p);
  HeaderWords hq = header_of(q);
  check_structure(p, hp);
  check_structure(q, hq);

  if (!validate(p, 0) || !validate(q, 0)) return 0;
  std::uint16_t new_number = pair.control & kRenumberBits;
  if (new_number != 0) {
    table_file& t = (pair.control & kRenumberSecond) ? q : p;
    HeaderWords& h = (pair.control & kRenumberSecond) ? hq : hp;
    if (!validate(t, new_number)) breach("a table that passed fails with a new number");
    if (table_number(t.image) != new_number) breach("the new number is not in the header");
    h.table_number = new_number;
    check_structure(t, h);
  }

  unsigned pn = table_number(p.image);
  unsigned qn = table_number(q.image);
  if (pn == qn || !application_number(pn) || !application_number(qn)) return 0;

  // Each step runs whatever the one before gave: a link that stops leaves additions
  // behind, and every later edit must keep such a table whole too.
  static_cast<void>(link_tables(p, q, out));
  check_structure(q, hq);
  static_cast<void>(link_tables(q, p, out));
  check_structure(p, hp);

  unlink_application(p, static_cast<std::uint16_t>(qn), out);
  check_structure(p, hp);
  check_names_none(p, qn);
  unlink_application(q, static_cast<std::uint16_t>(pn), out);
  check_structure(q, hq);
  check_names_none(q, pn);
  return 0;
}
