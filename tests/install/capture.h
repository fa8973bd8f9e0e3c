// Runs a call that prints to a stream and gives back what it printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qz::test {

template <class Call>
std::string printed_by(Call call) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  call(out);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace qz::test
