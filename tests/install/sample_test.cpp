// The bundled sample product directory is what make_sample writes from
// sample_product.h, so the install tests on that description hold for it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/install/sample_product.h"

namespace qz::test {
namespace {

TEST(Sample, HoldsTheTablesOfItsDescription) {
  namespace fs = std::filesystem;
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(QZ_SAMPLE_DIR)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), QZ_SAMPLE_DIR).generic_string()] =
        Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(files, sample_product()) << "regenerate it: make_sample " << QZ_SAMPLE_DIR;
}

}  // namespace
}  // namespace qz::test
