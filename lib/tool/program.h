// The main of a program over the DOS services.
#pragma once

#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"

namespace qz {

// A tool's whole run: its messages go to out, its notes to err; gives the exit status.
using dos_tool = int (*)(int argc, char** argv, Dos& dos, Output* out, Output* err);

// Guards the standard descriptors before anything is opened, runs tool over a Dos of
// the host with standard output for its messages and standard error for its notes,
// and gives its status, or failed_status when the descriptors could not be guarded or
// the messages could not be written.
int run_dos_program(int argc, char** argv, dos_tool tool, int failed_status = 1);

}  // namespace qz
