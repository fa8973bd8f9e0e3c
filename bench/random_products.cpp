// Writes random product directories for the equivalence check (equivalence.sh):
//
//   random_products SEED FIRST COUNT DIR
//
// makes DIR/<n> for n from FIRST to FIRST + COUNT - 1, each from SEED and n alone, so
// that one product can be made again by its number. Each holds:
//   c/         the root of drive C: c/QZSYS with a table of tables, an application-names
//              file and application tables, sometimes c/WORK and copies made by QZTBLDEL
//   d/         the root of drive D, sometimes with a product directory of its own
//   w/         sometimes: a working directory outside every drive (drive C is then the
//              current drive, and QZTBLDEL's copies and relative redirections land there)
//   run.1 ...  the runs to make, in order, on the same tree: NUL-terminated words, the
//              program (QZTBLINS, QZTBLREM or QZTBLDEL), the working directory relative
//              to the product (now and then "." itself, outside every drive), then the
//              arguments
//
// Most tables are cross-linked applications with links missing on either side, so that
// installing and removing have work to do; many are then spoiled: entries without their
// last flag, bytes changed at random, tails cut or added, counts, offsets and numbers
// out of range (table numbers 0 to 33, fields above 255, more than 255 blocks), files
// that are not in the load format, read-only or missing, names in other letter cases.
// The arguments mix valid and invalid prefixes, /N0 to /N33, drives and redirections.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"
#include "lib/table/table_image.h"
#include "lib/table/table_of_tables.h"

namespace {

using namespace qz;
using Bytes = std::vector<std::uint8_t>;

// splitmix64: the same numbers on every host and with every standard library.
struct random_source {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(next() % n); }
  unsigned between(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
  bool percent(unsigned p) { return below(100) < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<unsigned>(v.size()))];
  }
};

struct entry {
  unsigned table = 0;
  unsigned file = 0;
  unsigned field = 0;
  bool aux = false;
  bool bit5 = false;
};

struct block {
  bool reference = false;
  unsigned ref_table = 0;  // a reference block: table and block it stands for
  unsigned ref_block = 0;
  std::vector<entry> members;
};

struct field {
  unsigned block = 0;  // index into the application's blocks + 1, 0 for none
  bool no_add = false;
};

struct application {
  std::string prefix;
  unsigned number = 0;
  std::vector<std::vector<field>> files;
  std::vector<block> blocks;
};

// Where a block lies in the order the table will hold them: its number.
unsigned number_of(const std::vector<unsigned>& order, unsigned index) {
  for (unsigned k = 0; k < order.size(); ++k) {
    if (order[k] == index) return k + 1;
  }
  return 0;
}

std::string random_prefix(random_source& r) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
  std::string p;
  p += chars[r.below(26)];
  p += chars[r.percent(80) ? r.below(26) : r.below(sizeof chars - 1)];
  return p;
}

std::string in_some_case(random_source& r, std::string s) {
  unsigned how = r.below(10);
  for (char& c : s) {
    if (c < 'A' || c > 'Z') continue;
    if (how == 0 || (how == 1 && r.percent(50))) c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Applications with cross links: each field lies in no block, an own regular block, or
// a block of another application through a reference block; either side may lack its
// half of a link.
std::vector<application> make_applications(random_source& r) {
  unsigned count = r.percent(8) ? r.between(7, 31) : r.between(1, 6);
  std::vector<unsigned> numbers;
  for (unsigned n = 1; n <= kSlotCount; ++n) numbers.push_back(n);
  for (unsigned k = 0; k < numbers.size(); ++k) std::swap(numbers[k], numbers[r.below(k + 1)]);
  std::vector<application> apps(count);
  std::vector<std::string> used;
  for (unsigned a = 0; a < count; ++a) {
    std::string p;
    do p = random_prefix(r);
    while (std::find(used.begin(), used.end(), p) != used.end() || p == "TA");
    used.push_back(p);
    apps[a].prefix = p;
    apps[a].number = r.percent(6) ? r.between(0, 33) : numbers[a];
    unsigned files = r.between(0, 3);
    for (unsigned f = 0; f < files; ++f) {
      unsigned fields = r.percent(3) ? r.between(250, 300) : r.between(0, 10);
      apps[a].files.emplace_back(fields);
    }
    unsigned regular = r.between(0, 4);
    for (unsigned b = 0; b < regular; ++b) apps[a].blocks.push_back({});
  }
  for (unsigned a = 0; a < count; ++a) {
    application& app = apps[a];
    for (unsigned f = 0; f < app.files.size(); ++f) {
      for (unsigned j = 0; j < app.files[f].size(); ++j) {
        field& d = app.files[f][j];
        unsigned file = f + 1, number = j + 1;
        unsigned choice = r.below(10);
        if (choice < 3) continue;
        std::vector<unsigned> own_regulars;
        for (unsigned k = 0; k < app.blocks.size(); ++k) {
          if (!app.blocks[k].reference) own_regulars.push_back(k);
        }
        if (choice < 6 && !own_regulars.empty()) {
          unsigned regular = r.pick(own_regulars);
          d.block = regular + 1;
          d.no_add = r.percent(6);
          if (!d.no_add || r.percent(10))
            app.blocks[regular].members.push_back({app.number, file, number});
          continue;
        }
        // A block of another application.
        unsigned b = r.below(count);
        if (b == a) continue;
        application& host = apps[b];
        std::vector<unsigned> regulars;
        for (unsigned k = 0; k < host.blocks.size(); ++k) {
          if (!host.blocks[k].reference) regulars.push_back(k);
        }
        if (regulars.empty()) continue;
        unsigned target = r.pick(regulars);
        bool owner_knows = r.percent(75);
        bool host_lists = !owner_knows || r.percent(65);
        if (host_lists) host.blocks[target].members.push_back({app.number, file, number});
        if (!owner_knows) continue;
        d.no_add = r.percent(4);
        // One reference block per host block; its number is settled once blocks are ordered.
        unsigned ref = 0;
        for (unsigned k = 0; k < app.blocks.size(); ++k) {
          if (app.blocks[k].reference && app.blocks[k].ref_table == b &&
              app.blocks[k].ref_block == target) {
            ref = k + 1;
          }
        }
        if (ref == 0) {
          block rb;
          rb.reference = true;
          rb.ref_table = b;  // an index into apps until the table is written
          rb.ref_block = target;
          app.blocks.push_back(rb);
          ref = static_cast<unsigned>(app.blocks.size());
        }
        d.block = ref;
      }
    }
  }
  return apps;
}

struct table_bytes {
  Bytes image;  // 0 to top
};

void put_entry(Bytes& im, const entry& e, bool last) {
  im.push_back(static_cast<std::uint8_t>((e.table & kTableBits) | (e.bit5 ? kBit5 : 0) |
                                         (e.aux ? kAux : 0) | (last ? kLast : 0)));
  im.push_back(static_cast<std::uint8_t>(e.file));
  im.push_back(static_cast<std::uint8_t>(e.field));
}

// The image of an application's table, blocks in a random order (regular blocks first
// most of the time), many one-entry blocks added now and then.
Bytes table_image_of(random_source& r, const std::vector<application>& apps, unsigned a,
                     std::vector<std::vector<unsigned>>& orders) {
  const application& app = apps[a];
  const std::vector<unsigned>& order = orders[a];
  Bytes im(kHeaderSize, 0);
  std::string name = "APPLICATION " + app.prefix;
  std::memcpy(im.data(), name.data(), name.size());
  if (r.percent(20))
    std::fill(im.begin() + static_cast<long>(name.size()), im.begin() + kTableNameSize, ' ');
  put16(&im[kFileCountAt], static_cast<std::uint16_t>(app.files.size()));
  put16(&im[kTableNumberAt], static_cast<std::uint16_t>(app.number));
  std::size_t lists = kHeaderSize + kFileEntrySize * app.files.size();
  im.resize(lists, 0);
  std::size_t desc = lists;
  for (std::size_t f = 0; f < app.files.size(); ++f) {
    std::uint8_t* e = &im[file_entry_at(f + 1)];
    for (std::size_t i = 0; i < kFileEntrySize; ++i) e[i] = static_cast<std::uint8_t>(r.below(256));
    put16(e + kFieldListAt, static_cast<std::uint16_t>(desc));
    put16(e + kFieldCountAt, static_cast<std::uint16_t>(app.files[f].size()));
    desc += kFieldDescSize * app.files[f].size();
  }
  for (std::size_t f = 0; f < app.files.size(); ++f) {
    for (const field& d : app.files[f]) {
      for (std::size_t i = 0; i < kBlockByteAt; ++i) {
        im.push_back(static_cast<std::uint8_t>('a' + r.below(26)));
      }
      unsigned number = d.block == 0 ? 0 : number_of(order, d.block - 1);
      im.push_back(
          static_cast<std::uint8_t>((number & kBlockNumberBits) | (d.no_add ? kNoAddBit : 0)));
    }
  }
  put16(&im[kBlockAreaAt], static_cast<std::uint16_t>(im.size()));
  for (unsigned index : order) {
    if (index >= app.blocks.size()) {
      // One of the many filler blocks, most naming table 0, which no application has.
      unsigned table = r.percent(90) ? 0 : r.between(0, 31);
      put_entry(im, {table, r.between(0, 255), r.percent(50) ? r.between(1, 255) : 0}, true);
      continue;
    }
    const block& b = app.blocks[index];
    if (b.reference) {
      const application& host = apps[b.ref_table];
      unsigned target = number_of(orders[b.ref_table], b.ref_block);
      put_entry(im, {host.number, target, 0, r.percent(5), r.percent(2)}, true);
      continue;
    }
    std::vector<entry> members = b.members;
    for (unsigned k = 0; k < members.size(); ++k) std::swap(members[k], members[r.below(k + 1)]);
    if (r.percent(3)) members.push_back({r.between(0, 33), r.between(0, 300), r.between(0, 300)});
    if (members.empty()) members.push_back({31, 1, 1});
    for (std::size_t k = 0; k < members.size(); ++k) {
      entry e = members[k];
      e.aux = r.percent(5);
      e.bit5 = r.percent(2);
      put_entry(im, e, k + 1 == members.size());
    }
  }
  return im;
}

// Spoils a table's image now and then.
void spoil_image(random_source& r, Bytes& im) {
  if (!r.percent(15) || im.size() < kHeaderSize) return;
  std::size_t area = get16(&im[kBlockAreaAt]);
  bool has_area = area >= kHeaderSize && area < im.size();
  switch (r.below(12)) {
    case 0:  // the final entry loses its last flag
      if (has_area) im[im.size() - kEntrySize] &= static_cast<std::uint8_t>(~kLast);
      break;
    case 1:  // some entry loses or gains its last flag
      if (has_area) {
        std::size_t k =
            area + kEntrySize * r.below(static_cast<unsigned>((im.size() - area) / kEntrySize));
        im[k] ^= kLast;
      }
      break;
    case 2:  // a byte anywhere
      im[r.below(static_cast<unsigned>(im.size()))] = static_cast<std::uint8_t>(r.below(256));
      break;
    case 3:  // a byte of the block area
      if (has_area)
        im[area + r.below(static_cast<unsigned>(im.size() - area))] =
            static_cast<std::uint8_t>(r.below(256));
      break;
    case 4:  // a tail cut or added inside an entry
      if (r.percent(50) && im.size() > kHeaderSize) {
        im.resize(im.size() - r.between(1, 2));
      } else {
        for (unsigned k = r.between(1, 5); k > 0; --k)
          im.push_back(static_cast<std::uint8_t>(r.below(256)));
      }
      break;
    case 5:  // the file count
      put16(&im[kFileCountAt],
            static_cast<std::uint16_t>(r.percent(50) ? r.between(0, 6) : r.next()));
      break;
    case 6:  // a field count or a field list
      if (get16(&im[kFileCountAt]) > 0 && get16(&im[kFileCountAt]) < 100) {
        std::size_t e = file_entry_at(r.below(get16(&im[kFileCountAt])) + 1);
        if (e + kFileEntrySize <= im.size()) {
          put16(&im[e + (r.percent(50) ? kFieldListAt : kFieldCountAt)],
                static_cast<std::uint16_t>(r.percent(50) ? r.between(0, 400) : r.next()));
        }
      }
      break;
    case 7:  // the block area's start
      put16(&im[kBlockAreaAt],
            static_cast<std::uint16_t>(r.percent(70) ? area + 3 * r.between(0, 2) - 3 : r.next()));
      break;
    case 8:  // the table number
      put16(&im[kTableNumberAt],
            static_cast<std::uint16_t>(r.percent(80) ? r.between(0, 33) : r.next()));
      break;
    case 9:  // an entry's table number
      if (has_area) {
        std::size_t k =
            area + kEntrySize * r.below(static_cast<unsigned>((im.size() - area) / kEntrySize));
        im[k] = static_cast<std::uint8_t>((im[k] & ~kTableBits) | r.between(0, 31));
      }
      break;
    case 10:  // an entry's file or field byte
      if (has_area) {
        std::size_t k =
            area + kEntrySize * r.below(static_cast<unsigned>((im.size() - area) / kEntrySize));
        im[k + 1 + r.below(2)] = static_cast<std::uint8_t>(r.below(256));
      }
      break;
    case 11:  // a block byte
      if (area >= kHeaderSize + 4 * kFieldDescSize && area <= im.size()) {
        im[area - kFieldDescSize + kBlockByteAt - kFieldDescSize * r.below(4)] =
            static_cast<std::uint8_t>(r.below(256));
      }
      break;
  }
}

// The load-format file of an image at base, spoiled now and then.
Bytes load_file_of(random_source& r, const Bytes& im, std::uint16_t base) {
  bool has_end = r.percent(60);
  std::uint16_t end_value = static_cast<std::uint16_t>(r.percent(70) ? 0 : r.next());
  CheckWords checks = r.percent(10) ? CheckWords::kZero : CheckWords::kComputed;
  Bytes file;
  if (r.percent(8) && im.size() > 40) {
    // Two to four records: the first at base, the others in any order, with gaps,
    // overlaps (a later record over bytes given before, with bytes of its own), or
    // now and then one below base.
    unsigned pieces = r.between(2, 4);
    std::vector<std::size_t> cuts{0, im.size()};
    for (unsigned k = 1; k < pieces; ++k)
      cuts.push_back(r.between(1, static_cast<unsigned>(im.size()) - 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<Bytes> records;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      std::size_t from = cuts[k], to = cuts[k + 1];
      unsigned how = r.below(10);
      if (how == 0 && to - from > 2) from += r.between(1, 2);  // a gap
      Bytes part(im.begin() + static_cast<long>(from), im.begin() + static_cast<long>(to));
      if (how == 1 && from >= 4) {  // overlapping the record before, with other bytes
        from -= 4;
        part.insert(part.begin(), 4, static_cast<std::uint8_t>(r.below(256)));
      }
      records.push_back(encode_load_file(part.data(), static_cast<std::uint16_t>(part.size()),
                                         static_cast<std::uint16_t>(base + from), 0, 0, checks));
    }
    unsigned fixed = r.percent(90) ? 1 : 0;
    for (unsigned k = fixed; k < records.size(); ++k) {
      std::swap(records[k], records[fixed + r.below(k - fixed + 1)]);
    }
    for (const Bytes& rec : records) file.insert(file.end(), rec.begin(), rec.end());
    if (has_end) {
      Bytes end = encode_load_file(nullptr, 0, 0, 1, end_value, checks);
      file.insert(r.percent(80) ? file.end() : file.begin(), end.begin(), end.end());
    }
  } else {
    file = encode_load_file(im.data(), static_cast<std::uint16_t>(im.size()), base, has_end,
                            end_value, checks);
  }
  if (r.percent(3) && !file.empty())
    file.resize(file.size() -
                r.between(1, std::min<unsigned>(7, static_cast<unsigned>(file.size()))));
  if (r.percent(2))
    for (unsigned k = r.between(1, 9); k > 0; --k)
      file.push_back(static_cast<std::uint8_t>(r.below(256)));
  if (r.percent(1)) file.clear();
  return file;
}

Bytes table_of_tables_of(random_source& r, const std::vector<application>& apps) {
  unsigned slots = r.percent(88) ? kSlotCount : r.between(0, 40);
  Bytes im(kSlotSize * slots, 0);
  for (unsigned k = 1; k <= slots; ++k) {
    set_slot(im.data(), k, "  ");
    for (std::size_t i = 2; i < kSlotSize; ++i)
      im[slot_offset(k) + i] = static_cast<std::uint8_t>(r.below(256));
  }
  for (const application& app : apps) {
    unsigned n = app.number;
    if (r.percent(45)) continue;
    if (r.percent(8)) n = r.between(1, kSlotCount);
    if (n >= 1 && n <= slots) set_slot(im.data(), n, in_some_case(r, app.prefix).c_str());
  }
  if (r.percent(8) && slots > 0) set_slot(im.data(), r.between(1, slots), random_prefix(r).c_str());
  if (r.percent(3) && slots > 0)
    im[r.below(static_cast<unsigned>(im.size()))] = static_cast<std::uint8_t>(r.below(256));
  if (r.percent(10)) {
    // Bytes behind the last whole slot, maybe beginning with a prefix.
    unsigned rest = r.between(1, 5);
    std::string p = apps.empty() || r.percent(30) ? random_prefix(r) : r.pick(apps).prefix;
    for (unsigned k = 0; k < rest; ++k) {
      im.push_back(k < 2 && r.percent(70) ? static_cast<std::uint8_t>(p[k])
                                          : static_cast<std::uint8_t>(r.below(256)));
    }
  }
  std::uint16_t base = r.percent(95) ? 0 : static_cast<std::uint16_t>(r.between(1, 0x4000));
  return load_file_of(r, im, base);
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
  return write_file(path, Bytes(text.begin(), text.end()));
}

void read_only_now_and_then(random_source& r, const std::string& path, unsigned percent) {
  if (r.percent(percent)) ::chmod(path.c_str(), 0444);
}

// One product directory on the root `root`; false when a file could not be written.
bool write_product(random_source& r, const std::string& root, std::vector<application>& apps) {
  std::string sys = root + "/QZSYS";
  ::mkdir(sys.c_str(), 0777);
  bool ok = true;
  std::vector<std::vector<unsigned>> orders(apps.size());
  for (unsigned a = 0; a < apps.size(); ++a) {
    std::vector<unsigned>& order = orders[a];
    for (unsigned k = 0; k < apps[a].blocks.size(); ++k) order.push_back(k);
    if (r.percent(30)) {
      for (unsigned k = 0; k < order.size(); ++k) std::swap(order[k], order[r.below(k + 1)]);
    } else {
      std::stable_partition(order.begin(), order.end(),
                            [&](unsigned k) { return !apps[a].blocks[k].reference; });
    }
    if (r.percent(8)) {
      // More blocks than a block byte (127) or a reference (255) can name, or just
      // about as many, so that one more reference block meets the limit; mostly
      // behind the application's own blocks, whose numbers then stay small.
      unsigned have = static_cast<unsigned>(order.size());
      unsigned target =
          r.percent(40) ? r.between(100, 300) : (r.percent(50) ? 126 : 254) + r.between(0, 2);
      unsigned filler = static_cast<unsigned>(apps[a].blocks.size());
      unsigned where = r.below(10);  // behind, in front, anywhere
      for (unsigned k = 0; have + k < target; ++k) {
        unsigned at = where < 6   ? static_cast<unsigned>(order.size())
                      : where < 8 ? k
                                  : r.below(static_cast<unsigned>(order.size()) + 1);
        order.insert(order.begin() + at, filler + k);
      }
    }
  }
  for (unsigned a = 0; a < apps.size(); ++a) {
    if (r.percent(4)) continue;  // registered maybe, but its table is missing
    Bytes im = table_image_of(r, apps, a, orders);
    spoil_image(r, im);
    if (im.size() > kImageSize) im.resize(kImageSize);
    std::uint16_t base = r.percent(3) ? static_cast<std::uint16_t>(r.between(1, 64)) : 0;
    std::string name = "QZ" + apps[a].prefix + "TABL.LD4";
    if (r.percent(10)) name = in_some_case(r, name);
    std::string path = sys + "/" + name;
    ok = ok && write_file(path, load_file_of(r, im, base));
    read_only_now_and_then(r, path, 5);
  }
  if (r.percent(5)) {
    // Another spelling of a table that is there, or a stray file the search finds.
    std::string stray = apps.empty() || r.percent(50) ? "QZ" + random_prefix(r) + "TABL.LD4"
                                                      : "qz" + apps[0].prefix + "tabl.ld4";
    Bytes junk;
    for (unsigned k = r.between(0, 40); k > 0; --k)
      junk.push_back(static_cast<std::uint8_t>(r.below(256)));
    ok = ok && write_file(sys + "/" + stray, junk);
  }
  if (r.percent(3)) ::mkdir((sys + "/QZ" + random_prefix(r) + "TABL.LD4").c_str(), 0777);
  if (r.percent(95)) {
    std::string path = sys + "/QZTABTAB.LD4";
    ok = ok && write_file(path, table_of_tables_of(r, apps));
    read_only_now_and_then(r, path, 4);
  }
  if (r.percent(70)) {
    std::string path = sys + "/QZAPNAME.LD4";
    ok = ok && write_text(path, "NAMES\r\n");
    read_only_now_and_then(r, path, 10);
  }
  return ok;
}

std::string some_prefix(random_source& r, const std::vector<application>& apps) {
  unsigned how = r.below(100);
  if (how < 88 && !apps.empty()) return in_some_case(r, r.pick(apps).prefix);
  if (how < 95) return random_prefix(r);
  static const std::vector<std::string> odd = {"I", "INV", "I?", "I.", "I\\", "*N", "", "I N"};
  return r.pick(odd);
}

std::string drive_switch(random_source& r) {
  static const std::vector<std::string> drives = {"/DC", "/dc", "/Dc", "/DD", "/DX", "/D", "/DCC"};
  return r.percent(85) ? drives[r.below(2)] : r.pick(drives);
}

std::string number_switch(random_source& r) {
  unsigned n = r.between(0, 33);
  std::string s = r.percent(10) ? "/n" : "/N";
  if (r.percent(5)) s += "00";
  return s + std::to_string(n);
}

using words = std::vector<std::string>;

void shuffle(random_source& r, words& w) {
  for (unsigned k = 0; k < w.size(); ++k) std::swap(w[k], w[r.below(k + 1)]);
}

words install_run(random_source& r, const std::vector<application>& apps) {
  words args{some_prefix(r, apps)};
  if (r.percent(35)) args.push_back(number_switch(r));
  if (r.percent(35)) args.push_back(drive_switch(r));
  if (r.percent(25)) {
    static const std::vector<std::string> outputs = {">LOG.TXT",        ">>LOG.TXT", ">>log.txt",
                                                     ">NODIR\\LOG.TXT", ">",         ">C:OUT.TXT"};
    args.push_back(r.pick(outputs));
  }
  if (r.percent(3)) args.push_back(r.percent(50) ? "/X" : "EXTRA");
  shuffle(r, args);
  return args;
}

words remove_run(random_source& r, const std::vector<application>& apps) {
  words args;
  if (r.percent(85)) args.push_back(some_prefix(r, apps));
  if (r.percent(40) || args.empty()) args.push_back(number_switch(r));
  if (r.percent(35)) args.push_back(drive_switch(r));
  if (r.percent(3)) args.push_back("/N1");
  shuffle(r, args);
  return args;
}

words delete_run(random_source& r, const std::vector<application>& apps) {
  static const std::vector<std::string> extensions = {"LD4", "BAK", "", "X", "b1", "ABCD", "."};
  words args{some_prefix(r, apps), r.pick(extensions)};
  if (r.percent(50)) args.push_back(drive_switch(r));
  if (r.percent(3)) args.push_back("/DC");
  return args;
}

bool write_run(const std::string& path, const std::string& program, const std::string& cwd,
               const words& args) {
  std::string s = program + '\0' + cwd + '\0';
  for (const std::string& a : args) s += a + '\0';
  return write_text(path, s);
}

bool make_one(std::uint64_t seed, unsigned n, const std::string& dir) {
  random_source r{seed * 0x100000001B3ull ^ (n + 1) * 0xD6E8FEB86659FD93ull};
  r.next();
  std::vector<application> apps = make_applications(r);
  std::string c = dir + "/c";
  std::string d = dir + "/d";
  bool ok = ::mkdir(dir.c_str(), 0777) == 0 && ::mkdir(c.c_str(), 0777) == 0 &&
            ::mkdir(d.c_str(), 0777) == 0;
  ok = ok && write_product(r, c, apps);
  if (r.percent(10)) {
    std::vector<application> others = make_applications(r);
    ok = ok && write_product(r, d, others);
  }
  if (r.percent(30)) ::mkdir((c + "/WORK").c_str(), 0777);
  if (r.percent(10)) {
    // A copy that QZTBLDEL made before, in a directory it may run in.
    std::string where = r.percent(50) ? c : c + "/QZSYS";
    std::string ext = r.percent(50) ? "BAK" : "X";
    ok = ok && write_file(where + "/QZTABTAB." + ext, table_of_tables_of(r, apps));
    if (r.percent(50)) ok = ok && write_text(where + "/QZAPNAME." + ext, "NAMES\r\n");
  }
  unsigned runs = r.between(1, 4);
  for (unsigned k = 1; k <= runs; ++k) {
    unsigned which = r.below(10);
    std::string program, cwd = "c";
    words args;
    if (which < 5) {
      program = "QZTBLINS";
      args = install_run(r, apps);
    } else if (which < 8) {
      program = "QZTBLREM";
      args = remove_run(r, apps);
    } else {
      program = "QZTBLDEL";
      args = delete_run(r, apps);
      static const std::vector<std::string> places = {"c", "c", "c/QZSYS", "c/WORK", "d", "w"};
      cwd = r.pick(places);
    }
    if (program != "QZTBLDEL" && r.percent(10)) cwd = r.percent(50) ? "c/QZSYS" : "d";
    if (program != "QZTBLDEL" && r.percent(5)) cwd = "w";
    // Now and then outside every drive: the product's own folder holds both roots.
    if (r.percent(5)) cwd = ".";
    if (cwd == "c/WORK") ::mkdir((c + "/WORK").c_str(), 0777);
    if (cwd == "w") ::mkdir((dir + "/w").c_str(), 0777);
    ok = ok && write_run(dir + "/run." + std::to_string(k), program, cwd, args);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: random_products SEED FIRST COUNT DIR\n");
    return 2;
  }
  std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
  unsigned first = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  unsigned count = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  for (unsigned n = first; n < first + count; ++n) {
    std::string dir = std::string(argv[4]) + "/" + std::to_string(n);
    if (!make_one(seed, n, dir)) {
      std::fprintf(stderr, "random_products: cannot write %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
