// Writes the sample product directory: make_sample DIR creates DIR/QZSYS with the
// tables of sample_product.h. The repository's sample/QZSYS is its output, and the
// sample test checks that the two still agree.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/install/sample_product.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample DIR\n");
    return 2;
  }
  for (const auto& [relative, bytes] : qz::test::sample_product()) {
    std::filesystem::path path = std::filesystem::path(argv[1]) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
