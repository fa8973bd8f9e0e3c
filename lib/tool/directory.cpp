#include "lib/tool/directory.h"

#include <cstring>

#include "lib/tool/run_lock.h"

namespace qz {

bool load_table(table_services& s, table_file& t, const char* path, int* handle) {
  std::fprintf(s.out, "%sLoading %s ... ", s.indent_loading ? "  " : "", path);
  if (s.dos.access(path, AccessMode::kWrite) != Access::kGranted) {
    std::fprintf(s.out, "can't obtain access\n");
    note_file(s.notes, s.dos, path, s.dos.last_error());
    return false;
  }
  int h = s.dos.open(path, OpenMode::kReadWrite);
  if (h < 0) {
    std::fprintf(s.out, "can't open file\n");
    note_file(s.notes, s.dos, path, s.dos.last_error());
    return false;
  }
  *handle = h;
  const char* fault = nullptr;
  load_stop stop;
  LoadResult r = read_table(s.dos, h, t, &fault, &stop);
  if (r == kLoadRead) {
    std::fprintf(s.out, "loaded\n");
    return true;
  }
  std::fprintf(s.out, r == kLoadReadError ? "Table I/O Error\n" : "Table Format Error\n");
  note_table_refused(s.notes, s.dos, path, r, fault, stop, s.dos.last_error());
  s.dos.close(h);
  return false;
}

int open_locked_table_of_tables(table_services& s, const char* path) {
  char product_directory[kPathSize] = {};
  std::memcpy(product_directory, path, kNamePos - 1);
  Lock lock = lock_run_directory(s.dos, product_directory, product_directory, s.out, s.notes);
  if (lock == Lock::kUnsupported) return -1;
  int handle = lock != Lock::kRefused ? s.dos.open(path, OpenMode::kReadWrite) : -1;
  if (handle < 0) {
    int error = s.dos.last_error();
    std::fprintf(s.out, "File: %s missing or no access.\n", path);
    // A refused lock is as good as a missing directory: the note names the directory.
    note_file(s.notes, s.dos, lock == Lock::kRefused ? product_directory : path, error);
  }
  return handle;
}

bool rewrite_table(table_services& s, int handle, const table_file& t) {
  if (t.modified == 0) return true;
  if (!write_load_file(s.dos, handle, t.image.data(), t.top, 0, t.has_end, t.end_value)) {
    std::fprintf(s.out, "Unable to rewrite %s.\n", t.path);
    note_file(s.notes, s.dos, t.path, s.dos.last_error());
    return false;
  }
  return true;
}

bool write_table_of_tables(table_services& s, int handle, const table_file& t) {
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
    note_file(s.notes, s.dos, path, s.dos.last_error());
  }
}

}  // namespace qz
