/*
 * Runs the install tool; the exit status keeps only the low eight bits.
 */
#include "install/install_tool.h"
#include "lib/tool/program.h"

int main(int argc, char** argv) { return qz::run_dos_program(argc, argv, qz::install_main) & 0xFF; }
