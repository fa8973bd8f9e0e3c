/*
 * Carries messages to memory, a host stream or an Env file and remembers when bytes were lost.
 * print, printed and put end in write, which settles the line ends; write_bytes then chooses the
 * way by kind_. Bytes for an Env file wait in held_ until the buffer is full or flush() sends
 * them. Writers get no result: failures go through lose, and a later flush() or close() reports
 * them.
 */
#include "lib/platform/output.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace qz {

Output Output::refusing() {
  Output o;
  o.kind_ = Kind::kRefused;
  return o;
}

// The source is left kClosed, so its destructor neither flushes nor closes, and the descriptor is
// closed once.
Output::Output(Output&& other) noexcept
    : kind_(other.kind_),
      host_(other.host_),
      env_(other.env_),
      fd_(other.fd_),
      held_(std::move(other.held_)),
      taken_(other.taken_),
      failed_(other.failed_),
      error_(other.error_) {
  other.kind_ = Kind::kClosed;
}

// A host stream is the caller's to close (it may be stdout); an Env file is this one's.
Output::~Output() {
  if (kind_ == Kind::kHost) static_cast<void>(flush());
  if (kind_ == Kind::kEnv) static_cast<void>(close());
}

// failed_ is never cleared, while a later failure overwrites error_.
void Output::lose(int error) {
  failed_ = true;
  error_ = error;
}

bool Output::send(const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    long w = env_->write(fd_, data + done, n - done);
    if (w <= 0) {
      // A write that takes 0 bytes counts as a full disk; trying it again could go on for ever.
      lose(w < 0 ? static_cast<int>(-w) : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

void Output::write(const char* data, std::size_t n) {
#ifdef _WIN32
  // A message file gets the CR LF line ends that DOS text mode wrote, as the standard
  // streams get them from the C library's text mode.
  if (kind_ == Kind::kEnv && n > 0 && std::memchr(data, '\n', n) != nullptr) {
    std::string lines;
    lines.reserve(n + n / 16 + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') lines.push_back('\r');
      lines.push_back(data[i]);
    }
    write_bytes(lines.data(), lines.size());
    return;
  }
#endif
  write_bytes(data, n);
}

void Output::write_bytes(const char* data, std::size_t n) {
  switch (kind_) {
    case Kind::kMemory:
      held_.append(data, n);
      return;
    case Kind::kHost:
      if (n > 0 && std::fwrite(data, 1, n, host_) != n) lose(errno);
      return;
    case Kind::kEnv:
      if (held_.size() + n < kBufferSize) {
        held_.append(data, n);
        return;
      }
      // A full buffer goes out; what is left of a long write goes straight through.
      {
        // With 8000 bytes held and 10000 to write, 192 fill the buffer and 8192 go out; of the
        // 9808 left, 8192 go straight through and 1616 are held.
        std::size_t fill = kBufferSize - held_.size();
        held_.append(data, fill);
        static_cast<void>(send(held_.data(), held_.size()));
        held_.clear();
        data += fill;
        n -= fill;
        std::size_t whole = n - n % kBufferSize;
        if (whole > 0) static_cast<void>(send(data, whole));
        held_.assign(data + whole, n - whole);
      }
      return;
    case Kind::kRefused:
    case Kind::kClosed:
      if (n > 0) lose(EBADF);
      return;
  }
}

bool Output::flush() {
  if (kind_ == Kind::kHost && (std::fflush(host_) != 0 || std::ferror(host_))) lose(errno);
  if (kind_ == Kind::kEnv && !held_.empty()) {
    static_cast<void>(send(held_.data(), held_.size()));
    // Dropped even when send failed, so close() does not send the same bytes again.
    held_.clear();
  }
  return !failed_;
}

bool Output::close() {
  bool written = flush();
  bool closed = true;
  if (kind_ == Kind::kHost) closed = std::fclose(host_) == 0;
  if (kind_ == Kind::kEnv) {
    int r = env_->close(fd_);
    if (r < 0) lose(-r);
    closed = r == 0;
  }
  // Memory keeps its kind, so it still takes writes and take() after close().
  if (kind_ != Kind::kMemory) kind_ = Kind::kClosed;
  return written && closed;
}

std::string Output::take() {
  std::string s = held_.substr(taken_);
  // held_ keeps everything for text(); only the mark moves on.
  taken_ = held_.size();
  return s;
}

void vprint(Output* out, const char* format, std::va_list args) {
  char buffer[512];
  std::va_list again;
  // The first vsnprintf uses up args, so the second pass needs a copy made beforehand.
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    out->lose(EILSEQ);
    va_end(again);
    return;
  }
  // n leaves out the ending NUL: 511 bytes still fit, 512 take the longer way.
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out->write(buffer, static_cast<std::size_t>(n));
  } else {
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(longer.data(), longer.size(), format, again);
    out->write(longer.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

void print(Output* out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint(out, format, args);
  va_end(args);
}

void put(Output* out, std::string_view text) { out->write(text.data(), text.size()); }

std::string printed(const char* format, ...) {
  Output memory;
  std::va_list args;
  va_start(args, format);
  vprint(&memory, format, args);
  va_end(args);
  return memory.take();
}

}  // namespace qz
