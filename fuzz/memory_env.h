// An Env that holds one read-only file, "/F", in memory: the fuzz targets read
// fuzzed bytes through the same DOS services as the tools, without touching a disk.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz::fuzz {

// Serves reads from a private copy of the given bytes through one shared position, so opening
// again rewinds whoever was reading before. The calls for changing files answer -EROFS, while
// sync, close and lock report success without doing anything. The root directory and the one file
// are the only paths that stat knows, and failures come back as negative errno values.
class MemoryFileEnv final : public Env {
 public:
  MemoryFileEnv(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}

  int open(const std::string& path, int, unsigned) override {
    if (path != kPath) return -ENOENT;
    pos_ = 0;
    return 3;
  }
  long read(int fd, void* buf, std::size_t n) override {
    if (fd != 3) return -EBADF;
    // This cannot wrap, because open sets the position to 0 and read advances it by no more than
    // what is left. With 10 bytes and the position at 8, a request for 4 gives 2 and the next
    // gives 0, the end of the file.
    std::size_t left = data_.size() - pos_;
    if (n > left) n = left;
    if (n == 0) return 0;
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  long write(int, const void*, std::size_t) override { return -EROFS; }
  int sync(int) override { return 0; }
  int close(int) override { return 0; }
  int stat(const std::string& path, FileInfo* info) override {
    if (path == "/") {
      info->directory = true;
      return 0;
    }
    if (path != kPath) return -ENOENT;
    info->regular = true;
    info->mode = 0644;
    info->size = data_.size();
    return 0;
  }
  // The descriptor is ignored, as there is just one file it could mean.
  int fstat(int, FileInfo* info) override { return stat(kPath, info); }
  int fchmod(int, unsigned) override { return -EROFS; }
  int fchown(int, unsigned, unsigned) override { return -EROFS; }
  int writable(const std::string&) override { return -EROFS; }
  int rename(const std::string&, const std::string&) override { return -EROFS; }
  int unlink(const std::string&) override { return -EROFS; }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    if (dir != "/") return -ENOENT;
    *names = {"F"};
    return 0;
  }
  int lock(int) override { return 0; }
  std::string getenv(const std::string&) override { return std::string(); }
  std::string cwd() override { return "/"; }
  std::string real_path(const std::string& path) override { return path == "/" ? path : ""; }
  int pid() override { return 1; }

  static constexpr const char* kPath = "/F";

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace qz::fuzz
