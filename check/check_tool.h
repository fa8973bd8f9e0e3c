// QZTBLCHK /G /Dd: checks the product directory d:\QZSYS of drive d (default: the
// current drive) and changes nothing. It prints one line per finding, in a stable
// order, then one summary line; with /G it prints the product as a Graphviz graph
// instead. All output goes to standard output.
#pragma once

#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"

namespace qz {

// Exit statuses.
constexpr int kCheckClean = 0;     // no problem found (notes may have been printed)
constexpr int kCheckProblems = 1;  // at least one problem found
constexpr int kCheckFailed = 2;    // could not check: a bad command line, no table of
                                   // tables, a product directory that cannot be read

// The whole run: reads argv[1] to argv[argc - 1], at most two arguments in any order,
// /G and /Dd, each at most once (either letter case); anything else gets the usage
// text. Gives the exit status. The notes that follow a failure or a table the tools
// could not load, and the help of /? and --help, go to err (nullptr: neither).
int check_main(int argc, char** argv, Dos& dos, Output* out, Output* err = nullptr);

}  // namespace qz
