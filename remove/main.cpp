/*
 * Runs qz::remove_main through run_dos_program and keeps the low eight bits as exit status.
 */
#include "remove/remove_tool.h"
#include "lib/tool/program.h"

int main(int argc, char** argv) { return qz::run_dos_program(argc, argv, qz::remove_main) & 0xFF; }
