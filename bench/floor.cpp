// The I/O floor of a run over a product directory: floor DIR [KEEP...]
//
// Reads every table file of DIR (the table of tables QZTABTAB.LD4 and the application
// tables QZxxTABL.LD4) in name order and writes each one back the way the tools do,
// crash-safely, through the same platform layer: a temporary file beside it, its
// bytes flushed to disk, renamed over the file, and the directory flushed. Files named
// as KEEP are read but not written (the tool left them as they were). Nothing else is
// done, so a tool can cost no less than this. Exit status 0, or 1 when a file could
// not be read or written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/platform/host_files.h"

namespace {

constexpr std::size_t kFileLimit = 1u << 20;  // far beyond any table file

bool is_table_file(const std::string& name) {
  if (name == "QZTABTAB.LD4") return true;
  return name.size() == 12 && name.compare(0, 2, "QZ") == 0 &&
         name.compare(4, 8, "TABL.LD4") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: floor DIR [KEEP...]\n");
    return 1;
  }
  qz::Env& env = qz::host_env();
  std::string dir = argv[1];
  std::vector<std::string> keep(argv + 2, argv + argc);
  std::vector<std::string> names;
  if (!qz::list_host_directory(env, dir, names).done()) {
    std::fprintf(stderr, "floor: cannot read %s\n", dir.c_str());
    return 1;
  }
  std::erase_if(names, [](const std::string& name) { return !is_table_file(name); });
  std::sort(names.begin(), names.end());

  int status = 0;
  std::vector<std::uint8_t> data;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (!qz::read_host_file(env, path, kFileLimit, data).done()) {
      std::fprintf(stderr, "floor: cannot read %s\n", name.c_str());
      status = 1;
      continue;
    }
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (!qz::write_host_file(env, path, data.data(), data.size()).done()) {
      std::fprintf(stderr, "floor: cannot write %s\n", name.c_str());
      status = 1;
    }
  }
  return status;
}
