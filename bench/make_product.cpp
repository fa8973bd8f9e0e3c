// Writes the product directory of the whole-run benchmark: make_product DIR
//
// DIR/QZSYS holds 31 applications AA, AB, ... numbered 1 to 31, each table about
// 15 KB, a table of tables with every number but 1 registered, and an
// application-names file. Every table has regular blocks 1 to 31: block y lists some
// of the table's own fields and, for y another application, 30 fields of y's table
// that y keeps in a reference block pointing here. Applications 2 to 31 are linked
// with each other but know nothing of application 1, whose table already describes
// all its links. Installing AA therefore adds 30 entries and 30 reference blocks to
// every other table, and removing it again takes them all out.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/format/load_format.h"
#include "bench/table_maker.h"
#include "lib/table/table_of_tables.h"

namespace {

using namespace qz;
using namespace qz::bench;

constexpr unsigned kApps = 31;
constexpr unsigned kNew = 1;               // the application that the run installs
constexpr std::size_t kGuests = 30;        // fields a table keeps in each partner's block
constexpr std::size_t kOwnFields = 396;    // fields in the table's own blocks
constexpr std::size_t kFieldsPerFile = 200;

std::string prefix(unsigned x) {
  return {static_cast<char>('A' + (x - 1) / 26), static_cast<char>('A' + (x - 1) % 26)};
}

// Whether table x, as it lies in the directory, knows about table y.
bool linked(unsigned x, unsigned y) { return x != y && (x == kNew || y != kNew); }

// Index of partner y among the 30 other applications of x.
std::size_t partner_index(unsigned x, unsigned y) { return y < x ? y - 1 : y - 2; }

// The k-th field of a table: first 30 fields for each partner in number order, then
// its own fields.
field_id guest_field(unsigned x, unsigned y, std::size_t j) {
  return nth_field(partner_index(x, y) * kGuests + j, kFieldsPerFile);
}

table_file application(unsigned x) {
  std::string name = "APPLICATION " + prefix(x);
  table_plan plan{name.c_str(), static_cast<std::uint16_t>(x), {}, {}};
  std::vector<std::uint8_t> block_bytes;
  // Reference blocks follow the 31 regular blocks, one for each linked partner.
  unsigned next_reference = kApps + 1;
  for (unsigned y = 1; y <= kApps; ++y) {
    if (y == x) continue;
    std::uint8_t b = linked(x, y) ? static_cast<std::uint8_t>(next_reference++) : 0;
    block_bytes.insert(block_bytes.end(), kGuests, b);
  }
  std::vector<std::vector<block_entry>> regular(kApps);
  for (std::size_t o = 0; o < kOwnFields; ++o) {
    unsigned block = static_cast<unsigned>(o % kApps) + 1;
    block_bytes.push_back(static_cast<std::uint8_t>(block));
    field_id id = nth_field(block_bytes.size() - 1, kFieldsPerFile);
    regular[block - 1].push_back(member(x, id.file, id.field));
  }
  for (std::size_t k = 0; k < block_bytes.size(); k += kFieldsPerFile) {
    std::size_t end = std::min(block_bytes.size(), k + kFieldsPerFile);
    plan.files.emplace_back(block_bytes.begin() + static_cast<std::ptrdiff_t>(k),
                            block_bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  for (unsigned y = 1; y <= kApps; ++y) {
    std::vector<block_entry>& block = regular[y - 1];
    if (!linked(x, y)) {
      plan.blocks.push_back(block);
      continue;
    }
    std::vector<block_entry> guests;
    for (std::size_t j = 0; j < kGuests; ++j) {
      field_id id = guest_field(y, x, j);
      guests.push_back(member(y, id.file, id.field));
    }
    guests.insert(guests.end(), block.begin(), block.end());
    plan.blocks.push_back(guests);
  }
  for (unsigned y = 1; y <= kApps; ++y) {
    if (linked(x, y)) plan.blocks.push_back({reference(y, x)});
  }
  table_file t;
  if (!make_table(plan, t)) std::fprintf(stderr, "make_product: table %u does not fit\n", x);
  return t;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_product DIR\n");
    return 1;
  }
  std::string sys = std::string(argv[1]) + "/QZSYS";
  ::mkdir(argv[1], 0777);
  if (::mkdir(sys.c_str(), 0777) != 0) {
    std::fprintf(stderr, "make_product: cannot make %s\n", sys.c_str());
    return 1;
  }
  bool ok = true;
  std::vector<std::uint8_t> slots(kSlotSize * kApps, 0);
  for (unsigned x = 1; x <= kApps; ++x) {
    set_slot(slots.data(), x, x == kNew ? "  " : prefix(x).c_str());
    table_file t = application(x);
    ok = ok && t.top > 0 &&
         write_file(sys + "/QZ" + prefix(x) + "TABL.LD4", table_file_bytes(t));
  }
  ok = ok && write_file(sys + "/QZTABTAB.LD4",
                        encode_load_file(slots.data(), static_cast<std::uint16_t>(slots.size()),
                                         0, 0, 0));
  ok = ok && write_file(sys + "/QZAPNAME.LD4", {'N', 'A', 'M', 'E', 'S'});
  if (!ok) std::fprintf(stderr, "make_product: cannot write the tables\n");
  return ok ? 0 : 1;
}
