// The services of directory.h that print nothing: paths, the directory search and the
// load checks. They are apart from those that print, so that a program that only
// reads tables (QZTBLCHK) holds none of the tools' messages.
#include "lib/tool/directory.h"

#include <cstring>

namespace qz {

void build_path(char (&path)[kPathSize], const char* templ, char drive) {
  std::memset(path, 0, sizeof path);
  std::memcpy(path, templ, std::strlen(templ) + 1);
  path[kDrivePos] = drive;
}

void put_prefix(char (&path)[kPathSize], const char* prefix) {
  path[kPrefixPos] = prefix[0];
  path[kPrefixPos + 1] = prefix[1];
}

void build_tool_paths(table_file& application, table_file& other,
                      char (&table_of_tables)[kPathSize], char drive, const char* prefix) {
  build_path(application.path, kTableTemplate, drive);
  build_path(other.path, kTableTemplate, drive);
  if (prefix != nullptr) put_prefix(application.path, prefix);
  build_path(table_of_tables, kTableOfTablesTemplate, drive);
}

LoadResult read_table(Dos& dos, int handle, table_file& t, const char** fault, load_stop* stop) {
  if (fault != nullptr) *fault = nullptr;
  // Bytes that no record covers read as 0, never as a table loaded before.
  t.image.fill(0);
  load_stop_keeper keeper;
  LoadResult r =
      read_load_file(dos, handle, t.image, t.base, t.top, t.has_end, t.end_value, &keeper);
  if (stop != nullptr) *stop = keeper.stop;
  if (r != kLoadRead) return r;
  const char* why = table_format_fault(t);
  if (why == nullptr) why = table_layout_fault(t);
  if (fault != nullptr) *fault = why;
  return why == nullptr ? kLoadRead : kLoadFormatError;
}

bool same_path(const char* a, const char* b) {
  for (std::size_t i = 0; i < kPathSize; ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

bool first_table(table_services& s, const table_file& other) {
  std::memcpy(s.search_pattern, other.path, kPathSize);
  s.search_pattern[kPrefixPos] = '?';
  s.search_pattern[kPrefixPos + 1] = '?';
  if (!s.dos.find_first(s.search_pattern, &s.search)) return false;
  s.search_pending = 1;
  return true;
}

bool next_table(table_services& s, table_file& t) {
  if (s.search_pending == 0) return false;
  // A shorter name is followed by NUL characters up to character 20.
  std::size_t n = std::strlen(s.search.name);
  for (std::size_t i = 0; i < kNameLength; ++i) {
    t.path[kNamePos + i] = i < n ? s.search.name[i] : '\0';
  }
  if (!s.dos.find_next(&s.search)) s.search_pending = 0;
  return true;
}

}  // namespace qz
