// Writes the seed corpus of fuzz_tables: small pairs of well-formed application
// tables in the shapes the install and remove tests use, and pairs of the bundled
// sample product's tables. Usage: make_table_seeds SAMPLE_QZSYS_DIR OUTPUT_DIR.
// Prints each seed's name and whether both its tables pass validation.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "fuzz/table_pair.h"
#include "lib/rules/validate.h"
#include "tests/support/table_builder.h"

namespace {

using namespace qz::test;
using qz::fuzz::image_of_file;
using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string name;
  std::uint8_t control;
  TableSpec p;
  TableSpec q;
};

// q's blocks in the link tests: two regular blocks, a reference into table 3, and a
// regular block that lists q's second field.
const std::vector<BlockSpec> kQBlocks = {Block{{2, 1, 1}}, Block{{3, 1, 1}, {3, 1, 2}}, Ref(3, 5),
                                         Block{{2, 1, 2}}};
const std::vector<FileSpec> kQFiles = {{Field(1), Field(4)}};

std::vector<Seed> seeds() {
  return {
      {"empty_tables", 0, {"PTABLE", 1, {}, {}}, {"QTABLE", 2, {}, {}}},
      {"linked_both_ways", 0,
       {"PTABLE", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 1}}, Ref(2, 2)}},
       {"QTABLE", 2, {{Field(1), Field(2)}}, {Ref(1, 1), Block{{2, 1, 2}, {1, 1, 2}}}}},
      // The same pair after the first table took number 3.
      {"linked_then_renumbered", 3,
       {"PTABLE", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 1}}, Ref(2, 2)}},
       {"QTABLE", 2, {{Field(1), Field(2)}}, {Ref(1, 1), Block{{2, 1, 2}, {1, 1, 2}}}}},
      {"insertion_then_new_reference_block", 0,
       {"PTABLE", 1, {{Field(1)}, {Field(2)}}, {Ref(2, 1), Block{{1, 2, 1}, {2, 2, 1}}}},
       {"QTABLE", 2, {{Field(1), Field(2)}, {Field(0)}}, {Block{{2, 1, 1}}, Block{{2, 1, 2}}}}},
      {"insertion_into_a_middle_block", 0,
       {"PTABLE", 1, {{Field(0), Field(1)}, {Field(1)}}, {Ref(2, 2)}},
       {"QTABLE", 2, kQFiles, kQBlocks}},
      {"several_new_reference_blocks", 0,
       {"PTABLE", 1, {{Field(1), Field(2)}},
        {Block{{1, 1, 1}, {2, 2, 2}, {2, 2, 1}}, Block{{1, 1, 2}, {2, 1, 3}}}},
       {"QTABLE", 2, {{Field(1), Field(0), Field(0)}, {Field(0), Field(0)}}, {Block{{2, 1, 1}}}}},
      {"no_add_field_not_listed", 0, {"PTABLE", 1, {{Field(1, kNoAdd)}}, {Ref(2, 2)}},
       {"QTABLE", 2, kQFiles, kQBlocks}},
      {"no_add_field_in_no_block", 0, {"PTABLE", 1, {{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 1}}}},
       {"QTABLE", 2, {{Field(0, kNoAdd)}}, {}}},
      // The second table renumbered into the first one's number: nothing is linked.
      {"renumbered_into_the_same_number", 0x21,
       {"PTABLE", 1, {{Field(1)}}, {Block{{1, 1, 1}, {2, 1, 1}}}},
       {"QTABLE", 2, {{Field(1)}}, {Ref(1, 1)}}},
      // The remove tests' worked example (taking number 5 out), with fields that pass.
      {"unlink_worked_example", 0,
       {"FIVE", 5, {{Field(0), Field(0), Field(0), Field(0)}, {Field(0), Field(0), Field(0),
                    Field(0), Field(0), Field(0), Field(0)}, {Field(0), Field(0)}}, {}},
       {"OTHER", 2, {{Field(1, kNoAdd), Field(6), Field(0)}},
        {Block{{5, 2, 7}, {4, 1, 1}, {5, 3, 2}}, Block{{5, 1, 4}, {5, 2, 2}}, Ref(5, 6),
         Block{{6, 1, 3}}, Ref(5, 2), Ref(7, 3)}}},
      {"unlink_reference_blocks_only", 0,
       {"FIVE", 5, {{Field(1), Field(2)}},
        {Block{{5, 1, 1}, {2, 1, 1}}, Block{{5, 1, 2}, {2, 1, 3}}}},
       {"OTHER", 2, {{Field(1), Field(2, kNoAdd), Field(3), Field(0)}},
        {Ref(5, 1), Ref(4, 2), Ref(5, 2)}}},
      {"aux_flags", 0,
       {"PTABLE", 1, {{Field(1)}}, {Block{{1, 1, 1, true}, {2, 1, 1, true}}}},
       {"QTABLE", 2, {{Field(1)}, {Field(2, kNoAdd), Field(2)}},
        {Ref(1, 1), Block{{2, 2, 2, true}, {9, 9, 9}}}}},
  };
}

bool passes(const Bytes& image) {
  qz::table_file t;
  std::copy(image.begin(), image.end(), t.image.begin());
  t.top = static_cast<std::uint16_t>(image.size());
  if (qz::table_format_fault(t) != nullptr) return false;
  qz::index_blocks(t);
  return qz::validate_table(t, 0);
}

bool write(const std::string& dir, const std::string& name, std::uint8_t control, const Bytes& p,
           const Bytes& q) {
  Bytes seed = qz::fuzz::join_pair(control, p, q);
  std::ofstream file(dir + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  if (!file) return false;
  std::printf("%-40s %s\n", name.c_str(), passes(p) && passes(q) ? "passes" : "fails");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_table_seeds SAMPLE_QZSYS_DIR OUTPUT_DIR\n");
    return 2;
  }
  std::string sample = argv[1];
  std::string dir = argv[2];
  bool ok = true;
  for (const Seed& s : seeds()) {
    ok = write(dir, s.name, s.control, table_image_bytes(s.p), table_image_bytes(s.q)) && ok;
  }
  // Inventory is installed into the sample product: it meets each installed table.
  const char* pairs[][2] = {{"IN", "AR"}, {"IN", "GL"}, {"IN", "PY"}, {"GL", "AR"}};
  for (const auto& pair : pairs) {
    Bytes p = image_of_file(sample + "/QZ" + pair[0] + "TABL.LD4");
    Bytes q = image_of_file(sample + "/QZ" + pair[1] + "TABL.LD4");
    if (p.empty() || q.empty()) {
      std::fprintf(stderr, "cannot read the sample tables %s and %s\n", pair[0], pair[1]);
      ok = false;
      continue;
    }
    ok = write(dir, std::string("sample_") + pair[0] + "_" + pair[1], 0, p, q) && ok;
  }
  return ok ? 0 : 1;
}
