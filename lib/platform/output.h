// Where a program's messages go: a host stdio stream, a file of an Env, memory, or a
// stream that was closed when the program started. The programs print through this
// and nothing else, so no program needs a host's own kinds of stream.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/platform/env.h"
#include "lib/platform/output.h"

namespace qz {

class Output {
 public:
  // Memory: what is written stays in text().
  Output() = default;
  // A host stdio stream (stdout, stderr, a temporary file), which close() closes.
  explicit Output(std::FILE* host) : kind_(Kind::kHost), host_(host) {}
  // A file of an Env, by descriptor, which close() closes. What is written is held
  // in a buffer of kBufferSize bytes and goes out through the Env's writes when the
  // buffer is full, at flush() and at close(). On Windows each "\n" goes out as CR LF,
  // as DOS text mode wrote it.
  Output(Env& env, int fd) : kind_(Kind::kEnv), env_(&env), fd_(fd) {}
  // Every write fails, as on a descriptor that was closed.
  [[nodiscard]] static Output refusing();
  ~Output();  // closes what close() would, its verdict unheard
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;

  static constexpr std::size_t kBufferSize = 8192;

  void write(const char* data, std::size_t n);
  // Sends on what is held; false when something written so far could not be.
  [[nodiscard]] bool flush();
  // Flushes and closes; false when some bytes could not be written, at a write, at
  // the last flush or at the close. Writes after it fail.
  [[nodiscard]] bool close();
  // Whether a write has failed so far.
  [[nodiscard]] bool failed() const { return failed_; }
  // Why the last write that failed did: an errno value; 0 while none has.
  [[nodiscard]] int error() const { return error_; }
  // Counts as a write that failed, for that reason.
  void lose(int error);

  // Memory: everything written, and what was written since the previous take().
  const std::string& text() const { return held_; }
  std::string take();

 private:
  enum class Kind { kMemory, kHost, kEnv, kRefused, kClosed };
  bool send(const char* data, std::size_t n);  // to the Env file
  void write_bytes(const char* data, std::size_t n);  // write() after the line ends

  Kind kind_ = Kind::kMemory;
  std::FILE* host_ = nullptr;
  Env* env_ = nullptr;
  int fd_ = -1;
  std::string held_;  // memory: all; an Env file: the buffer
  std::size_t taken_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// printf into an Output. The text is formatted into a bounded buffer first, a longer
// one into memory sized for it.
void print(Output* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vprint(Output* out, const char* format, std::va_list args);
// The bytes of text, as they are.
void put(Output* out, std::string_view text);
// What print would print.
[[nodiscard]] std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qz
