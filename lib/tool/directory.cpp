#include "lib/tool/directory.h"

#include <cstring>
#include <string>
#include <vector>

#include "lib/format/load_format.h"
#include "lib/tool/run_lock.h"
#include "lib/tool/tool_messages.h"

namespace qz {

using enum LoadMessage;

namespace {

// Replaces the file behind handle by the records that store count bytes from data at
// base, and tells the journal what the file now holds. Whether it was written.
bool replace_with_records(table_services& s, int handle, const std::uint8_t* data,
                          std::uint16_t count, std::uint16_t base, std::uint16_t has_end,
                          std::uint16_t end_value) {
  const std::string path = s.dos.handle_path(handle);
  if (s.journal != nullptr && !journal_covers(*s.journal, path)) return false;
  std::vector<std::uint8_t> bytes = encode_load_file(data, count, base, has_end, end_value);
  if (!s.dos.replace(handle, bytes.data(), bytes.size())) return false;
  if (s.journal != nullptr) note_replaced(*s.journal, path, bytes.data(), bytes.size());
  return true;
}

}  // namespace

bool load_table(table_services& s, table_file& t, const char* path, int* handle) {
  print(s.out, format_of(kLoadMessages, kLoading), s.indent_loading ? "  " : "", path);
  if (s.dos.access(path, AccessMode::kWrite) != Access::kGranted) {
    put(s.out, text_of(kLoadMessages, kNoAccess));
    note_file(s.notes, s.dos, path, s.dos.last_error());
    return false;
  }
  int h = s.dos.open(path, OpenMode::kReadWrite);
  if (h < 0) {
    put(s.out, text_of(kLoadMessages, kCantOpen));
    note_file(s.notes, s.dos, path, s.dos.last_error());
    return false;
  }
  *handle = h;
  const char* fault = nullptr;
  load_stop stop;
  LoadResult r = read_table(s.dos, h, t, &fault, &stop);
  if (r == kLoadRead) {
    put(s.out, text_of(kLoadMessages, kLoaded));
    return true;
  }
  put(s.out, r == kLoadReadError ? text_of(kLoadMessages, kIoError)
                                  : text_of(kLoadMessages, kFormatError));
  note_table_refused(s.notes, s.dos, path, r, fault, stop, s.dos.last_error());
  s.dos.close(h);
  return false;
}

int open_locked_table_of_tables(table_services& s, const char* path) {
  char product_directory[kPathSize] = {};
  std::memcpy(product_directory, path, kNamePos - 1);
  Lock lock = lock_run_directory(s.dos, product_directory, product_directory, s.out, s.notes);
  if (lock == Lock::kUnsupported) return -1;
  // An interrupted run is rolled back before any table is opened.
  if (lock != Lock::kRefused && s.journal != nullptr && !recover_journal(*s.journal)) return -1;
  int handle = lock != Lock::kRefused ? s.dos.open(path, OpenMode::kReadWrite) : -1;
  if (handle < 0) {
    int error = s.dos.last_error();
    print(s.out, format_of(kLoadMessages, kFileMissing), path);
    // A refused lock is as good as a missing directory: the note names the directory.
    note_file(s.notes, s.dos, lock == Lock::kRefused ? product_directory : path, error);
  }
  return handle;
}

bool rewrite_table(table_services& s, int handle, const table_file& t) {
  if (t.modified == 0) return true;
  if (!replace_with_records(s, handle, t.image.data(), t.top, 0, t.has_end, t.end_value)) {
    print(s.out, format_of(kLoadMessages, kCantRewrite), t.path);
    note_file(s.notes, s.dos, t.path, s.dos.last_error());
    return false;
  }
  return true;
}

bool write_table_of_tables(table_services& s, int handle, const table_file& t) {
  // A table of tables without data records (top below base) has no bytes to store;
  // top - base would store one byte at 0xFFFF, a record that no reader accepts.
  std::uint16_t count = t.top > t.base ? static_cast<std::uint16_t>(t.top - t.base) : 0;
  return replace_with_records(s, handle, t.image.data(), count, t.base, t.has_end, t.end_value);
}

void delete_names_file(table_services& s, char (&path)[kPathSize]) {
  std::memcpy(path + kNamePos, "QZAPNAME", 8);
  Access access = s.dos.access(path, AccessMode::kWrite);
  const std::string host = s.dos.host_path(path);
  bool covered = s.journal == nullptr || journal_covers(*s.journal, host);
  if (access == Access::kDenied ||
      (access == Access::kGranted && (!covered || !s.dos.remove(path)))) {
    print(s.out, format_of(kLoadMessages, kCantDelete), path);
    note_file(s.notes, s.dos, path, s.dos.last_error());
  } else if (access == Access::kGranted && s.journal != nullptr) {
    note_removed(*s.journal, host);
  }
}

}  // namespace qz
