// Env on POSIX system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "lib/platform/env.h"

namespace qz {
namespace {

int fail() { return -errno; }

void fill(const struct stat& st, FileInfo* info) {
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->mode = st.st_mode & 07777;
  info->uid = st.st_uid;
  info->gid = st.st_gid;
  info->size = static_cast<std::uint64_t>(st.st_size);
}

class PosixEnv final : public Env {
 public:
  int open(const std::string& path, int flags, unsigned mode) override {
    for (;;) {
      int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
      if (fd >= 0) return fd;
      if (errno != EINTR) return fail();
    }
  }
  long read(int fd, void* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno != EINTR) return fail();
    }
  }
  long write(int fd, const void* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = ::write(fd, buf, n);
      if (r >= 0) return static_cast<long>(r);
      if (errno != EINTR) return fail();
    }
  }
  int sync(int fd) override {
    for (;;) {
      if (::fsync(fd) == 0) return 0;
      if (errno != EINTR) return fail();
    }
  }
  int close(int fd) override {
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return fail();
  }
  int stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail();
    fill(st, info);
    return 0;
  }
  int fstat(int fd, FileInfo* info) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail();
    fill(st, info);
    return 0;
  }
  int fchmod(int fd, unsigned mode) override {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : fail();
  }
  int fchown(int fd, unsigned uid, unsigned gid) override {
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ? 0 : fail();
  }
  int writable(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : fail();
  }
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : fail();
  }
  int unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : fail();
  }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail();
    names->clear();
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    int err = errno;
    ::closedir(d);
    return err == 0 ? 0 : -err;
  }
  int lock(int fd) override {
    for (;;) {
      if (::flock(fd, LOCK_EX) == 0) return 0;
      if (errno != EINTR) return fail();
    }
  }
  std::string getenv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    return v == nullptr ? std::string() : std::string(v);
  }
  std::string cwd() override { return real_path("."); }
  std::string real_path(const std::string& path) override {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return std::string();
    return std::string(buf);
  }
  int pid() override { return static_cast<int>(::getpid()); }
};

}  // namespace

Env& host_env() {
  static PosixEnv env;
  return env;
}

}  // namespace qz
