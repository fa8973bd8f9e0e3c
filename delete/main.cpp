/*
 * Runs delete_main through run_dos_program and returns the status's low byte.
 */
#include "delete/delete_tool.h"
#include "lib/tool/program.h"

int main(int argc, char** argv) { return qz::run_dos_program(argc, argv, qz::delete_main) & 0xFF; }
