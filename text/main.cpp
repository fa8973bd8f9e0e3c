#include <cstdio>

#include "lib/platform/standard_streams.h"
#include "text/text_tool.h"

int main(int argc, char** argv) {
  if (!qz::guard_standard_descriptors()) return 1;
  qz::program_arguments(&argc, &argv);
  qz::Output* out = qz::standard_stream(1);
  qz::Output* err = qz::standard_stream(2);
  int status = qz::text_main(argc, argv, qz::host_env(), out, err);
  // Messages that could not be written are a failure of the run.
  if (!qz::close_output(out)) status = 1;
  if (!qz::close_output(err)) status = 1;
  return status;
}
