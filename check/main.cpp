#include "check/check_tool.h"
#include "lib/tool/program.h"

// A check whose report did not reach its reader is no check.
int main(int argc, char** argv) {
  return qz::run_dos_program(argc, argv, qz::check_main, qz::kCheckFailed);
}
