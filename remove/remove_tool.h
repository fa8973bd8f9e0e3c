// QZTBLREM xx /Dd /N#: removes an application. Frees its slot in the table of tables
// (found by number or by prefix), deletes the application-names file when a slot was
// freed, and takes every reference to its number out of each other application table
// in the product directory. The application's own table is left as it is.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/table/table_image.h"
#include "lib/tool/directory.h"
#include "lib/tool/journal.h"

namespace qz {

// The state of one run.
struct remove_run {
  remove_run(Dos& d, Output* o, Output* err = nullptr)
      : dos(d), out(o), services{d,       o, false, {}, {}, 0, host_notes(d.env(), "QZTBLREM", err),
                                 &journal} {}

  Dos& dos;
  Output* out;
  table_services services;
  char* prefix = nullptr;  // two characters of argv, upper-cased in place; or none
  char drive = 0;          // NUL until settled
  std::uint16_t number = 0;  // the number to remove; 0 while not known
  char table_of_tables_path[kPathSize] = {};
  table_file application;  // holds the table of tables first, then maybe the own table
  table_file other;        // every other application table in turn
  run_journal journal;     // begun before the first change, finished at the end
};

// Reads the arguments (argv[1] to argv[argc - 1]) into r: up to three, in any order,
// a prefix of two DOS file-name characters, /Dd and /N# (0 to 31, 0 meaning none);
// a prefix or a non-zero number is needed. Without /D the current drive is taken.
// Whether the command line was accepted.
[[nodiscard]] bool parse_remove_arguments(remove_run& r, int argc, char** argv);

// Reads the table of tables behind handle into r.application. false after "%s Table
// I/O Error" or "%s Table Format Error" with its path, and the note.
[[nodiscard]] bool read_table_of_tables(remove_run& r, int handle);

// The whole run; messages go to out, the notes that follow failure messages and the
// help of /? and --help to err (nullptr: neither). Its exit status: 0 when every table
// was dealt with, 1 otherwise.
[[nodiscard]] int remove_main(int argc, char** argv, Dos& dos, Output* out, Output* err = nullptr);

}  // namespace qz
