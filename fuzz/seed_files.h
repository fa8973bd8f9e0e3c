// What the programs that write seed corpora share: the image of a table file of the
// bundled sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/format/load_format.h"
#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/memory_env.h"
#include "lib/table/table_image.h"

namespace qz::fuzz {

// The image of the table file at host path `path` as the tools load it (from address
// 0), or nothing when it cannot be read or does not start at address 0.
inline std::vector<std::uint8_t> image_of_file(const std::string& path) {
  std::vector<std::uint8_t> file;
  if (!read_host_file(host_env(), path, kImageSize * 2, file).done()) return {};
  MemoryEnv env;
  if (!env.put_file("/F", file)) return {};
  Dos dos(env);
  int h = dos.open("C:\\F", OpenMode::kRead);
  table_file t;
  if (h < 0 || read_load_file(dos, h, t.image, t.base, t.top, t.has_end, t.end_value) != kLoadRead ||
      t.base != 0) {
    return {};
  }
  return std::vector<std::uint8_t>(t.image.begin(), t.image.begin() + t.top);
}

}  // namespace qz::fuzz
