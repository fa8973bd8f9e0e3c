/*
 * Turns a command line into one check and an exit status. A help request is answered before the
 * arguments are parsed, and the drive is settled before check_product does the reading. Its result
 * is then printed either as a graph or as finding lines with a summary, and the status follows
 * from the result, not from the form of output.
 */
#include "check/check_tool.h"

#include <cstring>
#include <string>

#include "check/check.h"
#include "check/check_messages.h"
#include "check/graph.h"
#include "lib/tool/command_line.h"
#include "lib/tool/help.h"
#include "lib/tool/host_note.h"

namespace qz {
namespace {

struct check_args {
  char drive = 0;  // NUL while not given
  bool graph = false;
};

// Fills a while it reads, so after false the struct may be half set and must not be used. The
// fields double as marks that a switch was seen: a second /D or /G no longer meets its condition
// and falls through to the refusal.
bool parse_check_arguments(int argc, char** argv, check_args& a) {
  if (argc - 1 > 2) return false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::size_t length = std::strlen(arg);
    // Length 3 demands exactly one character after the switch, so /DE passes while /D and /DEF are
    // refused.
    if (is_switch(arg, 'D') && length == 3 && a.drive == 0) {
      a.drive = dos_upper(arg[2]);
    } else if (is_switch(arg, 'G') && length == 2 && !a.graph) {
      a.graph = true;
    } else {
      return false;
    }
  }
  return true;
}

constexpr program_help kHelp = {
    "QZTBLCHK",
    "QZTBLCHK checks the QZ product directory d:\\QZSYS and changes nothing: the table\n"
    "of tables, every application table, the slots against the tables and the links\n"
    "between every two installed applications. It prints one line per finding, with\n"
    "the command that mends it where there is one, then a summary line.\n",
    "  QZTBLCHK [/G] [/Dd]\n",
    "  /G         prints the product as a Graphviz graph instead:\n"
    "             QZTBLCHK /G | dot -Tsvg > product.svg\n"
    "  /Dd        the drive d of the product (default: the current drive)\n",
    kCheckFailed,
    true,
    nullptr,
    true,
    false,
    "  0  no problem was found\n"
    "  1  at least one problem was found\n"
    "  2  the product could not be checked, the report could not be written, or a\n"
    "     command line that it does not take\n",
    "  QZ_DRIVE_C=/srv/qz QZTBLCHK\n",
};

void print_usage(Output* out) {
  put(out, text_of(kCheckMessages, CheckMessage::kUsage));
  put(out, text_of(kCheckMessages, CheckMessage::kUsageGraph));
  put(out, text_of(kCheckMessages, CheckMessage::kUsageDrive));
}

}  // namespace

int check_main(int argc, char** argv, Dos& dos, Output* out, Output* err) {
  if (answer_help_request(kHelp, argc, argv, out)) return 0;
  check_args a;
  HostNotes notes = host_notes(dos.env(), "QZTBLCHK", err);
  if (!parse_check_arguments(argc, argv, a)) {
    print_usage(out);
    after_usage(kHelp, argc, argv, err, notes);
    return kCheckFailed;
  }
  notes.drive_named = a.drive != 0;
  // The mending commands name the drive when the command line did.
  std::string drive_switch = a.drive != 0 ? " " + shell_word(std::string("/D") + a.drive) : "";
  // The arithmetic counts drives from 1: a current drive of 3 gives 'A' + 3 - 1, which is 'C'.
  char drive = a.drive != 0 ? a.drive : static_cast<char>('A' + dos.current_drive() - 1);
  product_check c = check_product(dos, drive, drive_switch, notes);
  if (!c.checked) {
    put(out, c.failure);
    note_file(notes, dos, c.failure_path.c_str(), c.failure_error);
    return kCheckFailed;
  }
  if (a.graph) {
    print_graph(c, out);
  } else {
    for (const finding& f : c.findings) print(out, "%s\n", finding_line(f).c_str());
    print(out, "%s\n", summary_line(c).c_str());
  }
  // Only problems raise the status; a run with nothing but notes still gives 0, with or without
  // /G.
  return c.problems > 0 ? kCheckProblems : kCheckClean;
}

}  // namespace qz
