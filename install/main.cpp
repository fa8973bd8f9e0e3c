#include <cstdio>

#include "install/install_tool.h"
#include "lib/platform/standard_streams.h"

int main(int argc, char** argv) {
  if (!qz::guard_standard_descriptors()) return 1;
  std::FILE* out = qz::standard_stream(1);
  int status = 0;
  {
    qz::Dos dos;
    status = qz::install_main(argc, argv, dos, out, qz::standard_stream(2));
  }
  // Messages that could not be written are a failure of the run.
  if (!qz::close_output(out)) status = 1;
  return status & 0xFF;
}
