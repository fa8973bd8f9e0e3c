// The small product of the QZTBLCHK tests: ALPHA (AA, 1) and BRAVO (BB, 2), installed
// and linked both ways. AA's block 1 lists BB's field 2, which stands in BB's
// reference block 2 for it; BB's block 1 lists AA's field 2, which stands in AA's
// reference block 2 for it. Each test changes one thing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

using ProductFiles = std::map<std::string, Bytes>;  // by name in the product directory

// The table of tables: the prefixes in slots 1, 2, ..., every other of `count` slots free.
inline Bytes slots(std::vector<std::string> prefixes, unsigned count = 31) {
  prefixes.resize(count, "  ");
  return table_of_tables_file(prefixes);
}

inline TableSpec alpha() {
  return {"ALPHA", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 2}}, Ref(2, 1)}};
}
inline TableSpec bravo() {
  return {"BRAVO", 2, {{Field(1), Field(2)}}, {Block{{2, 1, 1}, {1, 1, 2}}, Ref(1, 1)}};
}
// BB without the entry for AA's field 2 in its block 1.
inline TableSpec bravo_missing_an_entry() {
  return {"BRAVO", 2, {{Field(1), Field(2)}}, {Block{{2, 1, 1}}, Ref(1, 1)}};
}
inline TableSpec charlie(std::uint16_t number = 3) { return {"CHARLIE", number, {{Field(0)}}, {}}; }

inline ProductFiles linked_pair() {
  return {{"QZTABTAB.LD4", slots({"AA", "BB"})},
          {"QZAATABL.LD4", table_file_bytes(alpha())},
          {"QZBBTABL.LD4", table_file_bytes(bravo())}};
}

// The lock file that a product directory holds once a run has used it, so that the
// check takes the lock (without it the check reads without the lock, and makes none).
inline void leave_lock_file(const TempDir& root) { root.write_text("QZSYS/.qzlock", ""); }

// Writes the files into <root>/QZSYS, with the lock file of a product that runs used.
inline void write_product(const TempDir& root, const ProductFiles& files) {
  root.mkdir("QZSYS");
  for (const auto& [name, bytes] : files) root.write("QZSYS/" + name, bytes);
  leave_lock_file(root);
}

}  // namespace qz::test
