// Writes generated product directories, and the runs to make on each, for comparing
// two builds of the programs (compare_builds.sh):
//
//   make_products SEED COUNT DIR
//
// DIR/NNNNN/root is a drive C: root/QZSYS holds a table of tables, maybe an
// application-names file, and tables of up to eight applications; root/WORK maybe a
// copy of the table of tables, its names file and the text of a table. The tables are
// made from random shapes: files and fields, regular and reference blocks naming the
// other applications or random numbers, some registered, some under other numbers,
// some read-only, some cut short or with a changed byte. DIR/NNNNN/runs lists a few
// command lines, one to a line, tab-separated: the directory below root to run in,
// the program, its arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lib/format/load_format.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"

namespace {

namespace fs = std::filesystem;
using namespace qz;
using namespace qz::test;
using Bytes = std::vector<std::uint8_t>;

class Dice {
 public:
  explicit Dice(unsigned seed) : rng_(seed) {}
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(between(0, static_cast<int>(v.size()) - 1))];
  }

 private:
  std::mt19937 rng_;
};

struct App {
  std::string prefix;
  std::string file_name;  // as it lies on the disk
  int number;
  bool registered;
  TableSpec shape;
};

const std::vector<std::string> kPrefixes = {"AR", "GL", "PY", "IN", "QA", "QB", "ZZ", "A1", "$X"};

// A random shape whose entries name the given numbers (or, now and then, any): most
// such tables fail validation.
TableSpec random_table(Dice& d, const std::string& prefix, int number,
                       const std::vector<int>& numbers) {
  TableSpec t;
  t.name = "TABLE " + prefix;
  t.number = static_cast<std::uint16_t>(number);
  int files = d.between(0, 3);
  int blocks = d.between(0, 6);
  for (int f = 0; f < files; ++f) {
    FileSpec fields;
    for (int j = d.between(0, 5); j > 0; --j) {
      int block = d.chance(45) ? 0 : d.between(1, blocks + 1);
      fields.push_back(Field(static_cast<std::uint8_t>(block), d.chance(15)));
    }
    t.files.push_back(fields);
  }
  auto any_number = [&] { return d.chance(85) ? d.pick(numbers) : d.between(0, 31); };
  for (int b = 0; b < blocks; ++b) {
    if (d.chance(30)) {
      t.blocks.push_back(Ref(static_cast<std::uint8_t>(any_number()),
                             static_cast<std::uint8_t>(d.between(1, 5))));
      continue;
    }
    BlockSpec block;
    for (int e = d.between(1, 5); e > 0; --e) {
      block.push_back({static_cast<std::uint8_t>(d.chance(40) ? number : any_number()),
                       static_cast<std::uint8_t>(d.between(1, 3)),
                       static_cast<std::uint8_t>(d.between(1, 6)), d.chance(10)});
    }
    t.blocks.push_back(block);
  }
  return t;
}

// The fields of an application: how many each file has.
using Layout = std::vector<int>;

// A table that passes validation: every own field in a regular block is listed there
// (or carries its No Add bit instead), and the blocks list fields of the other
// applications too, which linking will answer with reference blocks. Now and then a
// reference block to another application's block.
TableSpec valid_table(Dice& d, const std::string& prefix, int number, const Layout& layout,
                      const std::vector<std::pair<int, Layout>>& others) {
  TableSpec t;
  t.name = "TABLE " + prefix;
  t.number = static_cast<std::uint16_t>(number);
  const int regular = d.between(0, 4);
  t.blocks.assign(static_cast<std::size_t>(regular), BlockSpec{});
  for (std::size_t f = 0; f < layout.size(); ++f) {
    FileSpec fields;
    for (int j = 0; j < layout[f]; ++j) {
      if (regular == 0 || d.chance(35)) {
        fields.push_back(Field(0, d.chance(10)));
        continue;
      }
      int b = d.between(1, regular);
      bool no_add = d.chance(10);
      fields.push_back(Field(static_cast<std::uint8_t>(b), no_add));
      if (!no_add) {
        t.blocks[static_cast<std::size_t>(b - 1)].push_back(
            {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(f + 1),
             static_cast<std::uint8_t>(j + 1), d.chance(5)});
      }
    }
    t.files.push_back(fields);
  }
  for (BlockSpec& block : t.blocks) {
    for (int e = others.empty() ? 0 : d.between(0, 3); e > 0; --e) {
      const auto& [other, fields] = d.pick(others);
      if (fields.empty()) continue;
      int f = d.between(1, static_cast<int>(fields.size()));
      if (fields[static_cast<std::size_t>(f - 1)] == 0) continue;
      block.push_back({static_cast<std::uint8_t>(other), static_cast<std::uint8_t>(f),
                       static_cast<std::uint8_t>(d.between(1, fields[static_cast<std::size_t>(f - 1)])),
                       false});
    }
    // A block lists something: a field of a number that no application here holds.
    if (block.empty()) block.push_back({static_cast<std::uint8_t>(number == 31 ? 30 : 31), 1, 1, false});
  }
  // Own fields in no block may stand for a block of another application.
  for (FileSpec& fields : t.files) {
    for (FieldSpec& field : fields) {
      if (field.block != 0 || field.no_add || others.empty() || !d.chance(15)) continue;
      t.blocks.push_back(Ref(static_cast<std::uint8_t>(d.pick(others).first),
                             static_cast<std::uint8_t>(d.between(1, 4))));
      field.block = static_cast<std::uint8_t>(t.blocks.size());
    }
  }
  return t;
}

Bytes damaged(Dice& d, Bytes file) {
  if (file.empty()) return file;
  if (d.chance(50)) {
    file.resize(static_cast<std::size_t>(d.between(0, static_cast<int>(file.size()) - 1)));
  } else {
    file[static_cast<std::size_t>(d.between(0, static_cast<int>(file.size()) - 1))] =
        static_cast<std::uint8_t>(d.between(0, 255));
  }
  return file;
}

void write_file(const fs::path& path, const Bytes& bytes, bool read_only) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (read_only) fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

std::string with_case(Dice& d, const std::string& name) {
  if (!d.chance(10)) return name;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

void make_product(Dice& d, const fs::path& dir) {
  const fs::path root = dir / "root";
  fs::create_directories(root / "QZSYS");
  fs::create_directories(root / "WORK");
  std::vector<App> apps;
  std::vector<int> numbers;
  for (int k = d.between(1, 8); k > 0; --k) {
    std::string prefix = d.pick(kPrefixes);
    bool taken = false;
    for (const App& a : apps) taken = taken || a.prefix == prefix;
    if (taken) continue;
    int number = d.chance(90) ? d.between(1, 9) : d.pick(std::vector<int>{0, 31, 32, 200});
    apps.push_back({prefix, with_case(d, "QZ" + prefix + "TABL.LD4"), number, d.chance(60), {}});
    numbers.push_back(number);
  }
  std::vector<Layout> layouts;
  for (std::size_t k = 0; k < apps.size(); ++k) {
    Layout layout(static_cast<std::size_t>(d.between(0, 3)));
    for (int& fields : layout) fields = d.between(0, 5);
    layouts.push_back(layout);
  }
  for (std::size_t k = 0; k < apps.size(); ++k) {
    std::vector<std::pair<int, Layout>> others;
    for (std::size_t o = 0; o < apps.size(); ++o) {
      if (o != k) others.emplace_back(apps[o].number, layouts[o]);
    }
    App& a = apps[k];
    a.shape = d.chance(85) ? valid_table(d, a.prefix, a.number, layouts[k], others)
                           : random_table(d, a.prefix, a.number, numbers);
  }

  std::vector<std::string> slots(static_cast<std::size_t>(d.chance(90) ? 31 : d.between(0, 31)),
                                 "  ");
  for (const App& a : apps) {
    int slot = d.chance(85) ? a.number : d.between(1, 31);
    if (a.registered && slot >= 1 && static_cast<std::size_t>(slot) <= slots.size()) {
      slots[static_cast<std::size_t>(slot - 1)] = a.prefix;
    }
  }
  Bytes image = table_of_tables_image(slots);
  Bytes tables = load_file(image, d.chance(70) ? 0 : 0x100, d.chance(60),
                           static_cast<std::uint16_t>(d.between(0, 3)));
  if (d.chance(4)) tables = damaged(d, tables);
  write_file(root / "QZSYS" / with_case(d, "QZTABTAB.LD4"), tables, d.chance(4));
  if (d.chance(60)) write_file(root / "QZSYS/QZAPNAME.LD4", {'n', 'a', 'm', 'e', 's', '\n'}, d.chance(10));
  for (const App& a : apps) {
    if (d.chance(5)) continue;  // registered, perhaps, but without a table
    Bytes file = table_file_bytes(a.shape, d.chance(50), static_cast<std::uint16_t>(d.between(0, 2)));
    if (d.chance(6)) file = damaged(d, file);
    write_file(root / "QZSYS" / a.file_name, file, d.chance(8));
  }
  if (d.chance(50)) {
    write_file(root / "WORK/QZTABTAB.CPY", tables, d.chance(5));
    if (d.chance(50)) write_file(root / "WORK/QZAPNAME.CPY", {'c', '\n'}, false);
  }
  std::string text;
  if (!apps.empty()) {
    text = print_table_text(table_file_bytes(d.pick(apps).shape), table_kind::kApplication).text;
    if (d.chance(20) && !text.empty()) text[static_cast<std::size_t>(d.between(0, static_cast<int>(text.size()) - 1))] = '?';
    write_file(root / "WORK/T.TXT", Bytes(text.begin(), text.end()), false);
  }

  std::ofstream runs(dir / "runs");
  auto prefix = [&] {
    if (apps.empty() || d.chance(10)) return d.pick(kPrefixes);
    std::string p = d.pick(apps).prefix;
    return d.chance(10) ? with_case(d, p) : p;
  };
  for (int r = d.between(2, 6); r > 0; --r) {
    std::vector<std::string> line;
    switch (d.between(0, 9)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        line = {".", "QZTBLINS", prefix()};
        if (d.chance(20)) line.push_back("/N" + std::to_string(d.between(0, 33)));
        if (d.chance(20)) line.push_back(d.chance(80) ? "/DC" : "/DD");
        if (d.chance(15)) line.push_back(d.chance(50) ? ">OUT.TXT" : ">>WORK\\LOG.TXT");
        if (d.chance(3)) line.push_back("EXTRA");
        break;
      }
      case 4:
      case 5:
      case 6:
        line = {".", "QZTBLREM"};
        if (d.chance(80)) line.push_back(prefix());
        if (d.chance(30)) line.push_back("/N" + std::to_string(d.between(0, 33)));
        if (d.chance(30)) line.push_back("/DC");
        break;
      case 7:
      case 8:
        if (d.chance(70)) {
          line = {"WORK", "QZTBLDEL", prefix(), "CPY"};
        } else {
          line = {"QZSYS", "QZTBLDEL", prefix(), "LD4", "/DC"};
        }
        if (d.chance(5)) line.resize(3);
        break;
      default:
        if (apps.empty() || d.chance(50)) {
          line = {".", "QZTBLTXT", d.chance(80) ? "QZSYS/QZTABTAB.LD4" : "QZSYS"};
        } else {
          const App& a = d.pick(apps);
          line = {".", "QZTBLTXT"};
          if (d.chance(50)) line.push_back("QZSYS/" + a.file_name);
          else line.insert(line.end(), {"/A", "WORK/T.TXT", "QZSYS/" + a.file_name});
        }
        break;
    }
    for (std::size_t i = 0; i < line.size(); ++i) runs << (i == 0 ? "" : "\t") << line[i];
    runs << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_products SEED COUNT DIR\n");
    return 2;
  }
  Dice dice(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
  int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", i);
    make_product(dice, fs::path(argv[3]) / name);
  }
  return 0;
}
