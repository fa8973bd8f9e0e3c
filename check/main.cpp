#include <cstdio>

#include "check/check_tool.h"
#include "lib/platform/standard_streams.h"

int main(int argc, char** argv) {
  if (!qz::guard_standard_descriptors()) return qz::kCheckFailed;
  std::FILE* out = qz::standard_stream(1);
  int status = 0;
  {
    qz::Dos dos;
    status = qz::check_main(argc, argv, dos, out, qz::standard_stream(2));
  }
  // A check whose report did not reach its reader is no check.
  if (!qz::close_output(out)) status = qz::kCheckFailed;
  return status;
}
