// Reads fuzzed bytes as a load-format file, through a handle and from memory alike;
// whatever it reads must stay inside the image, and a file that reads must write back
// to records that read the same again.
#include <cstdlib>
#include <cstring>

#include "lib/format/load_format.h"
#include "lib/platform/dos.h"
#include "lib/platform/memory_env.h"
#include "lib/table/table_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qz::MemoryEnv env;
  if (!env.put_file("/F", std::vector<std::uint8_t>(data, data + size), 0444)) std::abort();
  qz::Dos dos(env);
  int h = dos.open("C:\\F", qz::OpenMode::kRead);
  if (h < 0) std::abort();
  qz::table_file t;
  qz::LoadResult r = qz::read_load_file(dos, h, t.image, t.base, t.top, t.has_end, t.end_value);
  // The same bytes read from memory (as the text tool reads them) give the same.
  qz::table_file m;
  qz::LoadResult rm =
      qz::read_load_bytes({data, size}, m.image, m.base, m.top, m.has_end, m.end_value);
  if (rm != r || m.base != t.base || m.top != t.top || m.has_end != t.has_end ||
      m.end_value != t.end_value || m.image != t.image) {
    std::abort();
  }
  if (r != qz::kLoadRead) return 0;
  if (t.top < t.base) {
    if (t.base != 0xFFFF || t.top != 0) std::abort();  // only a file without data
    return 0;
  }
  std::uint16_t count = static_cast<std::uint16_t>(t.top - t.base);
  if (count > qz::kImageSize) std::abort();
  std::vector<std::uint8_t> again =
      qz::encode_load_file(t.image.data(), count, t.base, t.has_end, t.end_value);
  qz::MemoryEnv env2;
  if (!env2.put_file("/F", again, 0444)) std::abort();
  qz::Dos dos2(env2);
  qz::table_file u;
  int h2 = dos2.open("C:\\F", qz::OpenMode::kRead);
  if (qz::read_load_file(dos2, h2, u.image, u.base, u.top, u.has_end, u.end_value) != qz::kLoadRead ||
      u.base != t.base || u.top != t.top || u.has_end != t.has_end ||
      (t.has_end && u.end_value != t.end_value) ||
      std::memcmp(u.image.data(), t.image.data(), count) != 0) {
    std::abort();
  }
  return 0;
}
