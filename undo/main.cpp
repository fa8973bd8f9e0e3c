#include <cstdio>

#include "undo/undo_tool.h"

int main(int argc, char** argv) {
  qz::Dos dos;
  int status = qz::undo_main(argc, argv, dos, stdout, stderr);
  std::fflush(stdout);
  return status & 0xFF;
}
