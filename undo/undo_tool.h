// QZTBLUND /Dd: undoes the last run of QZTBLINS or QZTBLREM on the product directory
// of drive d (default: the current drive) from the run journal that run left there.
// One level of undo: the journal goes with it.
#pragma once

#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/tool/host_note.h"

namespace qz {

struct undo_run {
  Dos& dos;
  Output* out;
  HostNotes notes;  // what a failure's message is followed by on standard error
  char drive = 0;   // NUL until settled
};

// Reads argv[1] to argv[argc - 1]: nothing, or /Dd. Without /D the current drive is
// taken. Whether it was accepted.
[[nodiscard]] bool parse_undo_arguments(undo_run& r, int argc, char** argv);

// Under the lock of the product directory of drive `drive`: undoes the run of a
// complete journal, after checking that every file it changed holds what it left,
// with one "Restored <path>" line per file put back; rolls back an incomplete journal
// and finishes an undoing one as the other tools do. 0 when done; 1 after a message:
// nothing to undo, a file changed since, unreadable or read-only (nothing undone), or
// a file that could not be put back (the journal stays, undoing, and the next run
// finishes the undo).
[[nodiscard]] int undo_last_run(Dos& dos, Output* out, char drive, const HostNotes& notes = {});

// The whole run under the product directory's lock; messages go to out, the notes that
// follow failure messages and the help of /? and --help to err. 0 when the last run
// was undone (or an interrupted one rolled back), 1 otherwise.
[[nodiscard]] int undo_main(int argc, char** argv, Dos& dos, Output* out, Output* err = nullptr);

}  // namespace qz
