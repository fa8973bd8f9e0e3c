#include "lib/platform/directory_lock.h"

#include <cerrno>
#include <cstring>

#include "lib/platform/platform_messages.h"
#include "lib/platform/replace_file.h"

namespace qz {
namespace {

// How long a run waits in silence before it says that it waits.
constexpr int kQuietWaitMs = 1000;

// Read and write for each of owner, group and others that may write the directory:
// the users who may change what the lock guards, and nobody else.
unsigned lock_file_mode(const FileInfo& dir) {
  unsigned mode = 0600;
  if ((dir.mode & 0020) != 0) mode |= 0060;
  if ((dir.mode & 0002) != 0) mode |= 0006;
  return mode;
}

// Gives a lock file just made the directory's owner and group and the mode above, as
// far as the calling user may; a file made by root for another user's directory must
// not lock its owner out. One made earlier is left as it is.
void fit_to_directory(Env& env, int fd, const FileInfo& dir) {
  FileInfo now;
  if (env.fstat(fd, &now) != 0) return;
  if (now.uid != dir.uid || now.gid != dir.gid) {
    if (env.set_owner(fd, dir.uid, dir.gid) != 0 && now.gid != dir.gid) {
      env.set_owner(fd, kSameOwner, dir.gid);
    }
  }
  unsigned mode = lock_file_mode(dir);
  if ((now.mode & 07777) != mode) env.set_mode(fd, mode);
}

std::string shown_directory(Env& env, const std::string& dir) {
  std::string real = env.real_path(dir);
  return real.empty() ? dir : real;
}

DirectoryLock failed_lock(int neg_errno) {
  DirectoryLock lock;
  lock.error = -neg_errno;
  return lock;
}

bool has_no_locks(int neg_errno) {
  return neg_errno == -ENOLCK || neg_errno == -EOPNOTSUPP || neg_errno == -ENOSYS;
}

}  // namespace

DirectoryLock take_directory_lock(Env& env, const std::string& dir, Output* notices) {
  const std::string path = join_path(dir, kLockFileName);
  bool made = false;
  int fd = env.open_lock_file(path, &made);
  if (fd < 0) {
    // Who may not change the directory changes nothing in it, and needs no turn.
    if ((fd == -EACCES || fd == -EPERM || fd == -EROFS) && env.may_write(dir) != 0) {
      DirectoryLock lock;
      lock.outcome = Lock::kNotNeeded;
      return lock;
    }
    // A missing directory is the caller's to tell.
    if (notices != nullptr && fd != -ENOENT && fd != -ENOTDIR) {
      print(notices, format_of(kLockNotices, LockNotice::kCannotLock), path.c_str(),
            std::strerror(-fd));
    }
    return failed_lock(fd);
  }
  FileInfo info;
  if (made && env.stat(dir, &info) == 0) fit_to_directory(env, fd, info);
  int r = env.lock(fd, LockMode::kExclusive, kQuietWaitMs);
  if (r == -EAGAIN) {
    if (notices != nullptr) {
      print(notices, format_of(kLockNotices, LockNotice::kWaiting),
            shown_directory(env, dir).c_str());
      static_cast<void>(notices->flush());  // seen while the run waits
    }
    r = env.lock(fd, LockMode::kExclusive, kWaitForever);
  }
  if (r != 0) {
    env.close(fd);
    DirectoryLock lock = failed_lock(r);
    if (has_no_locks(r)) {
      lock.outcome = Lock::kUnsupported;
    } else if (notices != nullptr) {
      print(notices, format_of(kLockNotices, LockNotice::kCannotLock), path.c_str(),
            std::strerror(-r));
    }
    return lock;
  }
  DirectoryLock lock;
  lock.outcome = Lock::kHeld;
  lock.fd = fd;
  return lock;
}

void release_directory_lock(Env& env, DirectoryLock& lock) {
  if (lock.fd >= 0) env.close(lock.fd);
  lock = DirectoryLock{};
}

bool may_take_directory_lock(Env& env, const std::string& dir) {
  FileInfo info;
  if (env.stat(dir, &info) != 0 || !info.directory) return false;
  const std::string path = join_path(dir, kLockFileName);
  FileInfo lock;
  int st = env.stat(path, &lock);
  if (st == -ENOENT) return env.may_write(dir) == 0;
  return st == 0 && lock.regular && env.may_write(path) == 0;
}

bool has_lock_file(Env& env, const std::string& dir) {
  FileInfo info;
  return env.stat(join_path(dir, kLockFileName), &info) != -ENOENT;
}

}  // namespace qz
