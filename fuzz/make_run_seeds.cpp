// Writes the seed corpus of fuzz_runs: the bundled sample product, with inventory as
// the application to install, under each setting of the runs, and small products of
// two and three tables. Usage: make_run_seeds SAMPLE_QZSYS_DIR OUTPUT_DIR.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/product_input.h"
#include "fuzz/seed_files.h"
#include "tests/support/table_builder.h"

namespace {

using namespace qz::test;
using qz::fuzz::ProductInput;
using Bytes = std::vector<std::uint8_t>;

bool write(const std::string& dir, const std::string& name, const ProductInput& in) {
  Bytes seed = qz::fuzz::join_product(in);
  std::ofstream file(dir + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  std::printf("%s\n", name.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_run_seeds SAMPLE_QZSYS_DIR OUTPUT_DIR\n");
    return 2;
  }
  const std::string sample = argv[1];
  const std::string dir = argv[2];
  // QA is inventory (not yet registered); QB, QC and QD the installed AR, GL and PY.
  ProductInput product;
  product.registered = 0x0E;
  for (const char* prefix : {"IN", "AR", "GL", "PY"}) {
    Bytes image = qz::fuzz::image_of_file(sample + "/QZ" + prefix + "TABL.LD4");
    if (image.empty()) {
      std::fprintf(stderr, "cannot read the sample table %s\n", prefix);
      return 1;
    }
    product.images.push_back(image);
  }
  bool ok = true;
  const struct {
    const char* name;
    std::uint8_t runs;
  } settings[] = {
      {"sample", 0},
      {"sample_new_number", 5},
      {"sample_redirected", qz::fuzz::kRedirected},
      {"sample_remove_by_number", qz::fuzz::kRemoveByNumber},
      {"sample_copy_exists", qz::fuzz::kCopyExists},
  };
  for (const auto& s : settings) {
    product.runs = s.runs;
    ok = write(dir, s.name, product) && ok;
  }
  ProductInput pair;
  pair.registered = 0x02;
  pair.images = {table_image_bytes({"PTABLE", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}}}}),
                 table_image_bytes({"QTABLE", 2, {{Field(1)}}, {Block{{2, 1, 1}, {1, 1, 2}}}})};
  ok = write(dir, "pair", pair) && ok;
  pair.registered = 0x03;
  pair.images.push_back(table_image_bytes({"RTABLE", 3, {{Field(1)}}, {Block{{3, 1, 1}}}}));
  ok = write(dir, "three_installed", pair) && ok;
  return ok ? 0 : 1;
}
