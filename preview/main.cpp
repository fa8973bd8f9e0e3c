#include <cstdio>

#include "lib/platform/standard_streams.h"
#include "preview/preview_tool.h"

int main(int argc, char** argv) {
  if (!qz::guard_standard_descriptors()) return qz::kPreviewFailed;
  qz::program_arguments(&argc, &argv);
  qz::Output* out = qz::standard_stream(1);
  int status = qz::preview_main(argc, argv, qz::host_env(), out, qz::standard_stream(2));
  // A preview that did not reach its reader is no preview.
  if (!qz::close_output(out)) status = qz::kPreviewFailed;
  return status & 0xFF;
}
