// Notes on standard error that say, in the host's terms, why a program printed one of
// its failure messages: the host path it used, the system's reason or the load check's,
// and the fix where there is one. One line each, beginning with the program's name.
// The messages on standard output and the exit status never depend on them, and
// QZ_QUIET=1 turns them off.
#pragma once

#include <cstdio>
#include <string>

#include "lib/format/load_format.h"
#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/tool/help.h"

namespace qz {

struct HostNotes {
  const char* program = "";
  Output* err = nullptr;  // nullptr: no notes
  bool drive_named = false;  // the command line named the drive (/D), else the current one
};

// The notes of program on err; off (err nullptr) when env's QZ_QUIET is "1".
HostNotes host_notes(Env& env, const char* program, Output* err);
// Whether env's QZ_QUIET turns the notes off.
[[nodiscard]] bool notes_off(Env& env);

// One note: "PROGRAM: " and the formatted text, ended by a line end. Control bytes of
// the text show as '?', so that a path cannot forge a line or reach the terminal.
void host_note(const HostNotes& n, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A host path as one shell word for a command the user may copy: as it is when it holds
// only letters, digits and / . _ - + , : @ %, else in single quotes.
std::string shell_word(const std::string& path);

// The fixes, in the words every program uses.
std::string write_fix(const std::string& host);      // "chmod u+w PATH" ("attrib -R PATH")
std::string see_table_fix(const std::string& host);  // "run QZTBLTXT PATH to see the table"

// Why a call on the host file host failed with error: strerror, and for EACCES the
// read-only fix of the file, or of its directory when that is what refused.
std::string file_reason(Env& env, const std::string& host, int error);

// Why read_table refused a file (kLoadFormatError): where the load format stopped, or
// the load check's reason (fault).
std::string load_refusal(const char* fault, const load_stop& stop);

// "HOST: REASON" for a DOS path that a failed call with error used. A path on a drive
// without a host directory gives "PATH: drive E has no host directory: QZ_DRIVE_E is
// not set", one that climbs above a root "PATH: '..' above the root of drive E names
// nothing"; a write refused because its directory lies outside the drive says so
// ("HOST: its directory REAL lies outside drive C (QZ_DRIVE_C=ROOT)"); a missing file
// on drive C while QZ_DRIVE_C is unset says that C is the host root. A path of the
// product directory that is missing gets a second note for each usual setup mistake
// that the drive map shows: a drive variable that names a QZSYS folder, and a current
// drive (no /D) other than C that the working directory chose.
void note_file(const HostNotes& n, Dos& dos, const char* dos_path, int error);

// The note of a table that read_table refused with result (kLoadReadError or
// kLoadFormatError), fault and stop as it gave them; error is the failed read's.
void note_table_refused(const HostNotes& n, Dos& dos, const char* dos_path, LoadResult result,
                        const char* fault, const load_stop& stop, int error);

// The note of a command line that the program does not take.
void note_usage(const HostNotes& n);

// What follows the usage text of a command line that a DOS program does not take: its
// help on err when the line asked for it with /?, else the note of note_usage.
void after_usage(const program_help& h, int argc, char** argv, Output* err,
                 const HostNotes& notes);

}  // namespace qz
