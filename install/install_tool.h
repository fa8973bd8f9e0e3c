// QZTBLINS xx /Dd /N# >file: installs an application. Claims its number in the table
// of tables, checks its own table (with /N giving it a new number), and cross-links
// it in both directions with every other application table of the product
// directory, writing back each table that changed; the own table is written last.
// Messages go to the output stream: standard output, or the file of a ">" (">>"
// appends) redirection.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/rules/slots.h"
#include "lib/table/table_image.h"
#include "lib/tool/directory.h"
#include "lib/tool/journal.h"

namespace qz {

// The state of one run.
struct install_run {
  install_run(Dos& d, Output* standard_output, Output* err = nullptr)
      : dos(d),
        standard_output(standard_output),
        err(err),
        services{d,       standard_output, true, {}, {}, 0, host_notes(d.env(), "QZTBLINS", err),
                 &journal} {}

  Output* out() const { return services.out; }  // the output stream

  Dos& dos;
  Output* standard_output;
  Output* err;              // the notes and the help; nullptr: neither
  table_services services;  // its out is the output stream
  // Settings of the command line.
  char* prefix = nullptr;             // two characters of argv, upper-cased in place
  char drive = 0;                     // NUL while none is known
  std::uint16_t requested = 0;        // the number of /N; 0: no renumbering
  const char* output_name = nullptr;  // what follows ">" or ">>"
  bool append = false;
  bool redirected = false;  // the output stream is a file of ours, closed at the end
  std::unique_ptr<Output> redirected_file;
  char table_of_tables_path[kPathSize] = {};
  table_file application;  // the own table
  table_file other;        // the table of tables first, then every other table in turn
  run_journal journal;     // begun before the first change, finished at the end
};

// Reads argv[1] to argv[argc - 1], one to four arguments in any order: a prefix of
// two DOS file-name characters, /Dd, /N# (0 to 31; 0 means none), and ">name" or
// ">>name". The first argument that breaks a rule ends the reading, so a redirection
// after it is never seen. Without /D the current drive is taken. Whether the command
// line was accepted.
[[nodiscard]] bool parse_install_arguments(install_run& r, int argc, char** argv);

// The DOS path of the redirected file as the run opens it: the name after ">" or ">>",
// on the drive when one is known.
std::string output_file_path(const install_run& r);

// Makes the redirected file the output stream; when it cannot be opened, or is one of
// the product's table files, says so on standard output and keeps standard output.
void open_output_stream(install_run& r);

// Reads the table of tables behind handle into t and claims slot number for the
// prefix (claim_slot, its refusals in the tools' words). Refused also for an
// unreadable table.
[[nodiscard]] ClaimResult register_application(install_run& r, int handle, table_file& t,
                                               std::uint16_t number);

// The whole run. Its exit status: 0 when everything was installed and written, 1
// otherwise.
[[nodiscard]] int install_application(install_run& r, int argc, char** argv);

// install_application and the end of its journal, then the redirected file is closed.
// Gives the status: 1 also when some message could not be written into the redirected
// file. The notes that follow failure messages, and the help of /? and --help, go to
// err.
[[nodiscard]] int install_main(int argc, char** argv, Dos& dos, Output* standard_output,
                               Output* err = nullptr);

}  // namespace qz
