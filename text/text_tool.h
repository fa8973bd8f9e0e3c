// QZTBLTXT FILE prints a table file as text; QZTBLTXT /A TEXT FILE writes FILE from
// the text, when the text is whole and the tools would accept the table (/F writes a
// table they would refuse). A companion for Linux hosts: both paths are host paths.
#pragma once

#include <cstdio>

#include "lib/platform/env.h"
#include "lib/platform/output.h"
#include "text/table_text.h"

namespace qz {

// The whole run: the text (and the usage asked for with /? or --help) goes to out,
// notes, errors and the usage after a bad command line to err. 0 when the file was
// printed in full or written, or the usage asked for; 2 after a bad command line; 1 on
// every other path.
int text_main(int argc, char** argv, Env& env, Output* out, Output* err);

// The kind of table that a run with this command line writes (QZTBLTXT /A: by /T or
// /P, else by the file's name); false for a command line that writes no table.
[[nodiscard]] bool written_table_kind(int argc, char** argv, table_kind* kind);

}  // namespace qz
