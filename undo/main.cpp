/*
 * Runs undo_main as a standalone program.
 */
#include "lib/tool/program.h"
#include "undo/undo_tool.h"

// The mask keeps the status within 0 to 255.
int main(int argc, char** argv) { return qz::run_dos_program(argc, argv, qz::undo_main) & 0xFF; }
