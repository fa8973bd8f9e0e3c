// The lock that a run of the tools holds on its directory.
#pragma once

#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/tool/host_note.h"

namespace qz {

// Locks directory (a DOS path) for the run, as Dos::lock_directory does. When its file
// system has no locks and QZ_NO_LOCK does not say to go on without, prints
// "Directory %s cannot be locked: ..." on out with shown, the directory as the run
// names it, and its note, and gives Lock::kUnsupported: the run then stops before it
// reads a table.
Lock lock_run_directory(Dos& dos, const char* directory, const char* shown, Output* out,
                        const HostNotes& notes);

}  // namespace qz
