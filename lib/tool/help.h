// The help of --help and /?, and the version of --version, in one form for every
// program. --help and --version are no DOS command lines: a program answers them on
// standard output, status 0, before it reads its own command line. /? stays a command
// line that the program does not take (its usage and status as ever), with the help on
// standard error besides.
#pragma once

#include "lib/platform/output.h"

namespace qz {

// One program's help in the parts that every help has; print_help adds the headings,
// the lines of /?, --help and --version, and what the programs say alike.
struct program_help {
  const char* name;         // "QZTBLINS"
  const char* does;         // what it does, a paragraph
  const char* usage;        // its command lines, indented, one a line
  const char* arguments;    // each argument and switch, indented
  int rejected_status;      // of a command line it does not take, /? among them
  bool dos_drives;          // speaks DOS paths: the drives and QZ_DRIVE_A ... QZ_DRIVE_Z
  const char* drives;       // when not dos_drives: what it says of drives instead
  bool notes;               // QZ_QUIET turns its notes off
  bool lock;                // QZ_NO_LOCK lets it go on where locks are missing
  const char* exit_status;  // one status a line, indented
  const char* example;      // indented
};

enum class HelpRequest { kNone, kHelp, kVersion };

// The first "--help" or "--version" among argv[first] to argv[last - 1] (last -1: to the
// end of argv).
[[nodiscard]] HelpRequest help_request(int argc, char** argv, int first = 1, int last = -1);

// Whether an argument is "/?".
[[nodiscard]] bool asks_for_help(int argc, char** argv);

// The whole help of h; nothing when to is nullptr.
void print_help(Output* to, const program_help& h);

// "NAME (qztables) VERSION", the version being the project's.
void print_version(Output* to, const char* name);

// Answers a help request among argv[first] to argv[last - 1] on out; false when there is
// none, and nothing printed.
[[nodiscard]] bool answer_help_request(const program_help& h, int argc, char** argv,
                                       Output* out, int first = 1, int last = -1);

}  // namespace qz
