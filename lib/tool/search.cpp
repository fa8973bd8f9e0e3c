// The services of directory.h that print nothing: paths, the directory search and the
// load checks. They are apart from those that print, so that a program that only
// reads tables (QZTBLCHK) holds none of the tools' messages.
#include "lib/tool/directory.h"

#include <cstring>
#include <string>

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

namespace {

// The directory part of a DOS path: what comes before its last name.
std::string dos_directory_of(const std::string& path) {
  std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos || sep < start) return start == 2 ? path.substr(0, 2) : ".";
  // A root keeps its separator.
  return path.substr(0, sep == start ? sep + 1 : sep);
}

bool is_product_table_name(std::string name) {
  for (char& c : name) c = dos_upper(c);
  if (name == "QZTABTAB.LD4" || name == "QZAPNAME.LD4") return true;
  return name.size() == 12 && name.compare(0, 2, "QZ") == 0 && name.compare(4, 8, "TABL.LD4") == 0;
}

}  // namespace

bool names_product_table(Dos& dos, const char* path, char drive) {
  std::string host = dos.host_path(path);
  if (host.empty() || !is_product_table_name(host.substr(host.rfind('/') + 1))) return false;
  char product[kPathSize];
  build_path(product, kTableOfTablesTemplate, drive);
  product[kNamePos - 1] = '\0';
  return dos.same_file(dos_directory_of(path).c_str(), product);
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
