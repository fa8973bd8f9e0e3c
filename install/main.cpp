#include <cstdio>

#include "install/install_tool.h"

int main(int argc, char** argv) {
  qz::Dos dos;
  int status = qz::install_main(argc, argv, dos, stdout, stderr);
  std::fflush(stdout);
  return status & 0xFF;
}
