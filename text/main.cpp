#include <cstdio>

#include "text/text_tool.h"

int main(int argc, char** argv) {
  int status = qz::text_main(argc, argv, qz::host_env(), stdout, stderr);
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}
