// The host file system, reached through one small interface. Nothing else in the
// project calls the operating system for files, so tests can slide a failing or a
// recording layer underneath the tools (EnvWrapper).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// What the host says about a file.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  unsigned mode = 0;  // permission bits (07777)
  unsigned uid = 0;
  unsigned gid = 0;
  std::uint64_t size = 0;
};

// Every call returns a non-negative value on success (a descriptor, a count, 0) and
// -errno on failure. EINTR is retried inside; callers never see it.
class Env {
 public:
  virtual ~Env() = default;

  // open(2); O_CLOEXEC is always added. mode applies when the file is created (less
  // the umask).
  virtual int open(const std::string& path, int flags, unsigned mode) = 0;
  // One read(2): fewer bytes than asked only at end of file or on a pipe.
  virtual long read(int fd, void* buf, std::size_t n) = 0;
  // One write(2): may store fewer bytes than asked.
  virtual long write(int fd, const void* buf, std::size_t n) = 0;
  virtual int sync(int fd) = 0;  // fsync(2): data and metadata reach the disk
  virtual int close(int fd) = 0;
  virtual int stat(const std::string& path, FileInfo* info) = 0;  // follows links
  virtual int fstat(int fd, FileInfo* info) = 0;
  virtual int fchmod(int fd, unsigned mode) = 0;
  virtual int fchown(int fd, unsigned uid, unsigned gid) = 0;
  // 0 when the calling user may write the file (access(2) with W_OK).
  virtual int writable(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int unlink(const std::string& path) = 0;
  // The entry names of a directory, without "." and "..", in no set order.
  virtual int list(const std::string& dir, std::vector<std::string>* names) = 0;
  // An exclusive advisory lock (flock) on an open descriptor; waits for it. The lock
  // goes with the descriptor, so a killed process never leaves one behind.
  virtual int lock(int fd) = 0;

  virtual std::string getenv(const std::string& name) = 0;  // "" when unset
  virtual std::string cwd() = 0;  // the working directory with links resolved
  // The path with links resolved; "" when it cannot be resolved.
  virtual std::string real_path(const std::string& path) = 0;
  virtual int pid() = 0;
};

// The process's real host.
Env& host_env();

// Forwards every call to another Env; a test layer overrides only what it needs.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() { return target_; }

  int open(const std::string& path, int flags, unsigned mode) override {
    return target_.open(path, flags, mode);
  }
  long read(int fd, void* buf, std::size_t n) override { return target_.read(fd, buf, n); }
  long write(int fd, const void* buf, std::size_t n) override {
    return target_.write(fd, buf, n);
  }
  int sync(int fd) override { return target_.sync(fd); }
  int close(int fd) override { return target_.close(fd); }
  int stat(const std::string& path, FileInfo* info) override { return target_.stat(path, info); }
  int fstat(int fd, FileInfo* info) override { return target_.fstat(fd, info); }
  int fchmod(int fd, unsigned mode) override { return target_.fchmod(fd, mode); }
  int fchown(int fd, unsigned uid, unsigned gid) override { return target_.fchown(fd, uid, gid); }
  int writable(const std::string& path) override { return target_.writable(path); }
  int rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  int unlink(const std::string& path) override { return target_.unlink(path); }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    return target_.list(dir, names);
  }
  int lock(int fd) override { return target_.lock(fd); }
  std::string getenv(const std::string& name) override { return target_.getenv(name); }
  std::string cwd() override { return target_.cwd(); }
  std::string real_path(const std::string& path) override { return target_.real_path(path); }
  int pid() override { return target_.pid(); }

 private:
  Env& target_;
};

}  // namespace qz
