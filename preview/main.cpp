#include <cstdio>

#include "preview/preview_tool.h"

int main(int argc, char** argv) {
  int status = qz::preview_main(argc, argv, qz::host_env(), stdout, stderr);
  std::fflush(stdout);
  return status & 0xFF;
}
