// QZTBLPRV TOOL ARGUMENTS...: shows what a run of TOOL (QZTBLINS, QZTBLREM, QZTBLDEL,
// QZTBLUND or QZTBLTXT, in any letter case) with its own ARGUMENTS would print and which files it
// would create, change or delete, and changes nothing. The tool's own main runs over
// an OverlayEnv above the file system, which lets every read through and keeps every
// change in memory; the tool takes its lock there as it always does, and the preview
// holds it until it has read what it shows.
//
// Standard output: first exactly what the tool would print (then what it would write
// into a redirected file, which is shown instead), then one entry per file as
// file_report.h shows it, in the order of their DOS paths (the file QZTBLTXT /A writes:
// by its host path, as a table of the kind it writes); files of the run journal's
// folder are left aside. Standard error: the usage text (on standard output after /?,
// with the help here), and what the preview could not show as the run would go.
#pragma once

#include <cstdio>

#include "lib/platform/env.h"
#include "lib/platform/output.h"

namespace qz {

// Exit statuses of its own; any other is the previewed tool's.
constexpr int kPreviewHelp = 0;    // --help or --version, answered on standard output
constexpr int kPreviewFailed = 2;  // a wrong command line, or a preview that is not the run

// The whole run over env, the file system below the overlay.
int preview_main(int argc, char** argv, Env& env, Output* out, Output* err);

}  // namespace qz
