#include "lib/tool/program.h"

#include "lib/platform/standard_streams.h"

namespace qz {

int run_dos_program(int argc, char** argv, dos_tool tool, int failed_status) {
  if (!guard_standard_descriptors()) return failed_status;
  program_arguments(&argc, &argv);
  Output* out = standard_stream(1);
  int status = 0;
  {
    Dos dos;  // goes, with its locks, before the messages are closed
    status = tool(argc, argv, dos, out, standard_stream(2));
  }
  // Messages that could not be written are a failure of the run.
  if (!close_output(out)) status = failed_status;
  return status;
}

}  // namespace qz
