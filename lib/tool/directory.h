// The file services that the install and remove tools share around their two
// table_file records: paths in the product directory, loading a table with its
// progress line, the search for every application table, writing tables back, and
// deleting the application-names file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lib/format/load_format.h"
#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/table/table_image.h"
#include "lib/tool/host_note.h"
#include "lib/tool/journal.h"

namespace qz {

constexpr char kTableTemplate[] = "x:\\QZSYS\\QZxxTABL.LD4";
constexpr char kTableOfTablesTemplate[] = "x:\\QZSYS\\QZTABTAB.LD4";
constexpr int kDrivePos = 0;    // the drive letter
constexpr int kNamePos = 9;     // the 12-character file name with its extension
constexpr int kNameLength = 12;
constexpr int kPrefixPos = 11;  // the prefix in an application table's name

// Copies a template (with its NUL) into a path buffer and puts the drive letter in.
void build_path(char (&path)[kPathSize], const char* templ, char drive);
// Puts the two prefix characters over characters 11 and 12.
void put_prefix(char (&path)[kPathSize], const char* prefix);
// The paths of a run, before any file is opened: both records' paths from the table
// template with the drive letter, the prefix in the application record's path (when
// there is one), and the table-of-tables path.
void build_tool_paths(table_file& application, table_file& other,
                      char (&table_of_tables)[kPathSize], char drive, const char* prefix);

// Whether the DOS path names one of the table files of the product directory on
// drive: QZTABTAB.LD4, a QZ??TABL.LD4 or QZAPNAME.LD4 in x:\QZSYS, whatever the letter
// case or the way the path takes there. A redirection must never empty one of them.
bool names_product_table(Dos& dos, const char* path, char drive);

// What one tool's services share: its file services, its message stream, its form of
// the loading line, the one directory search of its run, and its journal, which is
// told of every file written back or deleted.
struct table_services {
  Dos& dos;
  Output* out;
  bool indent_loading;  // "  Loading %s ... " (install) or "Loading %s ... " (remove)
  char search_pattern[kPathSize] = {};
  FindState search;
  std::uint16_t search_pending = 0;
  HostNotes notes = {};  // what a failure's message is followed by on standard error
  run_journal* journal = nullptr;  // none: nothing is noted
};

// Prints the loading line, tests write access, opens the file read-write and reads it
// with read_table. true with the handle stored and the file open; false with nothing
// left open after "can't obtain access", "can't open file", "Table I/O Error" or
// "Table Format Error", each followed by its note.
[[nodiscard]] bool load_table(table_services& s, table_file& t, const char* path, int* handle);

// The load checks of load_table, without its messages: reads the file behind handle
// into t (image zeroed first) and checks that it is a well-formed application table
// whose parts do not overlap. kLoadRead, kLoadReadError or kLoadFormatError. When
// fault is given, *fault says why a file in the load format was refused (the reason
// of table_format_fault or table_layout_fault), else it is nullptr. When stop is
// given and the load format stopped short, *stop says where and why.
[[nodiscard]] LoadResult read_table(Dos& dos, int handle, table_file& t,
                                    const char** fault = nullptr, load_stop* stop = nullptr);

// Locks the product directory of the table of tables at `path` for the run (waiting
// while another run holds it; lock_run_directory) and opens the table of tables for
// reading and writing; with a journal, an interrupted run is rolled back in between
// (recover_journal). The handle, or -1 after the message that says why not: "File:
// %s missing or no access." for a directory that cannot be locked (as good as
// missing) or a file that cannot be opened, lock_run_directory's line for a file
// system without locks, each followed by its note; or the rollback's line.
[[nodiscard]] int open_locked_table_of_tables(table_services& s, const char* path);

// Starts the search for "QZ??TABL.LD4" in the directory of other's path. Whether
// some table was found.
[[nodiscard]] bool first_table(table_services& s, const table_file& other);
// Puts the name found last over characters 9 to 20 of t's path and looks for the next
// one; false when the search was already exhausted and no name was delivered.
[[nodiscard]] bool next_table(table_services& s, table_file& t);

// Whether two paths are the same, ignoring the case of a to z.
[[nodiscard]] bool same_path(const char* a, const char* b);

// After a first_table that found some table: loads each table the search delivers,
// in turn, into other (passing over the one whose path is `skip`, when given), calls
// work(handle) with the loaded table's handle and closes it. Every table is tried;
// false when some table could not be loaded or work gave false for it.
template <class Work>
[[nodiscard]] bool load_each_table(table_services& s, table_file& other, const char* skip,
                                   Work work) {
  bool complete = true;
  while (next_table(s, other)) {
    if (skip != nullptr && same_path(other.path, skip)) continue;
    int handle = -1;
    if (!load_table(s, other, other.path, &handle)) {
      complete = false;
      continue;
    }
    if (!work(handle)) complete = false;
    s.dos.close(handle);
  }
  return complete;
}

// Writes t back through its handle when it is modified (image bytes 0 to top - 1 at
// base 0, with its end record). true when written or there was nothing to write;
// false after "Unable to rewrite %s." and its note, with the file as it was. With a
// journal, only a file it holds is written (journal_covers).
[[nodiscard]] bool rewrite_table(table_services& s, int handle, const table_file& t);

// Writes the table of tables held in t back at its own base. Whether it was written
// (as rewrite_table, not where the journal does not hold it); prints nothing.
[[nodiscard]] bool write_table_of_tables(table_services& s, int handle, const table_file& t);

// Turns the table-of-tables path into the application-names file's path and deletes
// that file; "Can't delete %s" and its note when it is there but cannot be deleted
// (or, with a journal, is not one the journal holds).
void delete_names_file(table_services& s, char (&path)[kPathSize]);

}  // namespace qz
