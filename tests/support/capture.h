// What a run prints to a stream, held in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qz::test {

// A stream whose bytes stay in memory.
class Captured {
 public:
  Captured() : f_(open_memstream(&buf_, &len_)) {}
  ~Captured() {
    std::fclose(f_);
    std::free(buf_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* stream() { return f_; }
  // What was written since the previous call.
  std::string take() {
    std::fflush(f_);
    std::string s(buf_ + taken_, len_ - taken_);
    taken_ = len_;
    return s;
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t taken_ = 0;
  std::FILE* f_;
};

// Runs a call that prints to a stream and gives back what it printed.
template <class Call>
std::string printed_by(Call call) {
  Captured out;
  call(out.stream());
  return out.take();
}

}  // namespace qz::test
