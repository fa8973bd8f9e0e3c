// How a preview shows what a run would do to one file: a header line with its DOS
// path; then, for a table file, a unified diff of its text form as QZTBLTXT prints it,
// before and after; for any other file, its sizes.
//
//   Would change C:\QZSYS\QZGLTABL.LD4:          a table file, then its diff
//   Would create C:\WORK\QZTABTAB.BAK:           the diff from /dev/null
//   Would delete C:\QZSYS\QZAPNAME.LD4 (7 bytes)
//   Would create C:\WORK\INSTALL.LOG (154 bytes)
//   Would change C:\WORK\INSTALL.LOG (20 bytes, then 174)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/platform/output.h"
#include "text/table_text.h"

namespace qz {

// One side of a change.
struct file_version {
  bool exists = false;
  std::uint64_t size = 0;
  bool whole = false;  // bytes hold the whole file; else only its size is known
  std::vector<std::uint8_t> bytes;
};

file_version version_of(std::vector<std::uint8_t> bytes);  // a file with these bytes
file_version sized_version(std::uint64_t size);             // a file of that size

// An application table (QZxxTABL.LD4) or a table of tables (QZTABTAB, with any
// extension): the last name of a path, letter case ignored.
bool is_table_file(std::string_view path);

// How a file is shown: as the text of a table of a kind, or by its sizes.
struct file_form {
  bool table = false;
  table_kind kind = table_kind::kApplication;
};
// What its name says: a table file (is_table_file) of the kind its name suggests.
file_form form_by_name(std::string_view path);

// The header line and what follows it; nothing when both sides hold the same bytes.
// A table shows as text only when both sides that exist are whole.
void print_file_change(Output* out, const std::string& shown_path, const file_version& before,
                       const file_version& after, const file_form& form);
void print_file_change(Output* out, const std::string& dos_path, const file_version& before,
                       const file_version& after);

}  // namespace qz
