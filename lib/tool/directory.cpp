#include "lib/tool/directory.h"

#include <cstring>

namespace qz {

int load_table(table_services& s, table_file& t, const char* path, int* handle) {
  std::fprintf(s.out, "%sLoading %s ... ", s.indent_loading ? "  " : "", path);
  if (s.dos.access(path, AccessMode::kWrite) != Access::kGranted) {
    std::fprintf(s.out, "can't obtain access\n");
    return 0;
  }
  int h = s.dos.open(path, OpenMode::kReadWrite);
  if (h < 0) {
    std::fprintf(s.out, "can't open file\n");
    return 0;
  }
  *handle = h;
  int r = read_table(s.dos, h, t);
  if (r == kLoadRead) {
    std::fprintf(s.out, "loaded\n");
    return 1;
  }
  std::fprintf(s.out, r == kLoadReadError ? "Table I/O Error\n" : "Table Format Error\n");
  s.dos.close(h);
  return 0;
}

int rewrite_table(table_services& s, int handle, const table_file& t) {
  if (t.modified == 0) return 1;
  if (write_load_file(s.dos, handle, t.image.data(), t.top, 0, t.has_end, t.end_value) == 0) {
    std::fprintf(s.out, "Unable to rewrite %s.\n", t.path);
    return 0;
  }
  return 1;
}

int write_table_of_tables(table_services& s, int handle, const table_file& t) {
  // A table of tables without data records (top below base) has no bytes to store;
  // top - base would store one byte at 0xFFFF, a record that no reader accepts.
  std::uint16_t count = t.top > t.base ? static_cast<std::uint16_t>(t.top - t.base) : 0;
  return write_load_file(s.dos, handle, t.image.data(), count, t.base, t.has_end, t.end_value);
}

void delete_names_file(table_services& s, char (&path)[kPathSize]) {
  std::memcpy(path + kNamePos, "QZAPNAME", 8);
  Access access = s.dos.access(path, AccessMode::kWrite);
  if (access == Access::kDenied || (access == Access::kGranted && !s.dos.remove(path))) {
    std::fprintf(s.out, "Can't delete %s\n", path);
  }
}

}  // namespace qz
