#include <cstdio>

#include "check/check_tool.h"

int main(int argc, char** argv) {
  qz::Dos dos;
  int status = qz::check_main(argc, argv, dos, stdout, stderr);
  // A check whose report did not reach its reader is no check.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = qz::kCheckFailed;
  return status;
}
