/*
 * Wraps the file operations of EnvWrapper so that a chosen call can be made to fail without
 * reaching the wrapped layer. The operations pass through trip, which logs the call, counts it if
 * it matches, runs the hook and returns 0 or a positive error. A non-zero result goes back to the
 * caller negated and the real operation is skipped, except in close. Opens record the path under
 * the new descriptor, and later calls on that descriptor use the record to find the path they are
 * judged by.
 */
#include "lib/platform/fault_env.h"

#include "lib/platform/replace_file.h"

namespace qz {

// Arms one failure and restarts the count, leaving the log, hook and path table alone. Counting
// starts at 1 and n of 0 disarms: with n = 2, the first matching call passes, the second gets
// error and the third passes again. The error must be positive, since callers negate it and take 0
// as leave to go on.
void FaultEnv::fail_at(std::size_t n, std::set<Op> kinds, int error) {
  fail_n_ = n;
  kinds_ = std::move(kinds);
  error_ = error;
  counted_ = 0;
  failed_ = false;
}

// Gives an empty string for a descriptor that was not opened through this object or is already
// closed.
std::string FaultEnv::path_of(int fd) const {
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

void FaultEnv::on_call(OpHook hook) {
  if (!hook) {
    hook_ = nullptr;
    return;
  }
  // A call already chosen to fail never reaches this simpler form of hook, so it sees only calls
  // that the counter let through.
  hook_ = [hook = std::move(hook)](const CallInfo& c) { return c.failed ? 0 : hook(c.op, c.path); };
}

int FaultEnv::trip(Call call, const std::string& path, int fd, const std::string& shown) {
  const CallKind& kind = kind_of(call);
  // A descriptor number takes precedence in the log, then the shown text, then the plain path.
  log_.push_back(std::string(kind.verb) + " " + (fd >= 0 ? std::to_string(fd) : shown.empty() ? path : shown));
  bool failing = false;
  // The filter sees the path even when the log shows a descriptor number. Calls it rejects do not
  // advance the count.
  if (kinds_.count(kind.op) != 0 && (!counts_ || counts_(path))) {
    ++counted_;
    if (fail_n_ != 0 && counted_ == fail_n_) {
      failed_ = true;
      // The index is taken before the hook runs, so it still names this call if the hook causes
      // further entries.
      failed_entry_ = log_.size() - 1;
      failing = true;
    }
  }
  // The hook runs on a failing call too, but its result is then dropped in favour of error_.
  int e = hook_ ? hook_(CallInfo{call, kind.op, kind.effect, path, fd, failing}) : 0;
  return failing ? error_ : e;
}

int FaultEnv::trip(Call call, int fd) { return trip(call, path_of(fd), fd); }

template <class Open>
int FaultEnv::open_noted(Call call, const std::string& path, Open open) {
  if (int e = trip(call, path)) return -e;
  int fd = open();
  // Assignment replaces any older entry, which matters because the system reuses descriptor
  // numbers.
  if (fd >= 0) paths_[fd] = path;
  return fd;
}

int FaultEnv::open_read(const std::string& path) {
  return open_noted(Call::kOpenRead, path, [&] { return EnvWrapper::open_read(path); });
}
int FaultEnv::open_update(const std::string& path) {
  return open_noted(Call::kOpenUpdate, path, [&] { return EnvWrapper::open_update(path); });
}
int FaultEnv::open_write(const std::string& path, WriteMode mode) {
  return open_noted(Call::kOpenWrite, path, [&] { return EnvWrapper::open_write(path, mode); });
}
int FaultEnv::create_temporary(const std::string& path) {
  return open_noted(Call::kCreateTemporary, path, [&] { return EnvWrapper::create_temporary(path); });
}
int FaultEnv::open_directory(const std::string& path) {
  return open_noted(Call::kOpenDirectory, path, [&] { return EnvWrapper::open_directory(path); });
}
// The flag is cleared before trip can return early, so an injected failure never leaves a stale
// true behind.
int FaultEnv::open_lock_file(const std::string& path, bool* made) {
  *made = false;
  return open_noted(Call::kOpenLockFile, path, [&] { return EnvWrapper::open_lock_file(path, made); });
}

// Builds the path from the one recorded for dir, so directory-relative calls can be matched by the
// same filter as calls by full path.
std::string FaultEnv::in(int dir, const std::string& name) const {
  return join_path(path_of(dir), name);
}

int FaultEnv::open_read_in(int dir, const std::string& name) {
  return open_noted(Call::kOpenReadIn, in(dir, name), [&] { return EnvWrapper::open_read_in(dir, name); });
}
int FaultEnv::open_update_in(int dir, const std::string& name) {
  return open_noted(Call::kOpenUpdateIn, in(dir, name), [&] { return EnvWrapper::open_update_in(dir, name); });
}
int FaultEnv::create_temporary_in(int dir, const std::string& name, unsigned mode) {
  return open_noted(Call::kCreateTemporaryIn, in(dir, name),
                    [&] { return EnvWrapper::create_temporary_in(dir, name, mode); });
}
int FaultEnv::open_directory_in(int dir, const std::string& name) {
  return open_noted(Call::kOpenDirectoryIn, in(dir, name),
                    [&] { return EnvWrapper::open_directory_in(dir, name); });
}
int FaultEnv::make_directory_in(int dir, const std::string& name, unsigned mode) {
  const std::string path = in(dir, name);
  if (int e = trip(Call::kMakeDirectoryIn, path)) return -e;
  return EnvWrapper::make_directory_in(dir, name, mode);
}
int FaultEnv::remove_directory_in(int dir, const std::string& name) {
  const std::string path = in(dir, name);
  if (int e = trip(Call::kRemoveDirectoryIn, path)) return -e;
  return EnvWrapper::remove_directory_in(dir, name);
}
int FaultEnv::make_link_in(int from_dir, const std::string& from, int to_dir,
                           const std::string& to) {
  const std::string path = in(to_dir, to);
  // The filter and hook get the new link's path, while the log shows source and target. The -1
  // makes trip log that text instead of a number.
  if (int e = trip(Call::kMakeLinkIn, path, -1, in(from_dir, from) + " " + path)) return -e;
  return EnvWrapper::make_link_in(from_dir, from, to_dir, to);
}
int FaultEnv::list_in(int dir, std::vector<std::string>* names) {
  // Passing the path without the descriptor puts the directory's name in the log, not its number.
  if (int e = trip(Call::kListIn, path_of(dir))) return -e;
  return EnvWrapper::list_in(dir, names);
}
int FaultEnv::stat_in(int dir, const std::string& name, FileInfo* info) {
  const std::string path = in(dir, name);
  if (int e = trip(Call::kStatIn, path)) return -e;
  return EnvWrapper::stat_in(dir, name, info);
}
int FaultEnv::rename_in(int dir, const std::string& from, const std::string& to) {
  const std::string path = in(dir, from);
  // Unlike a link, a rename is matched by its old name.
  if (int e = trip(Call::kRenameIn, path, -1, path + " " + in(dir, to))) return -e;
  return EnvWrapper::rename_in(dir, from, to);
}
int FaultEnv::remove_in(int dir, const std::string& name) {
  const std::string path = in(dir, name);
  if (int e = trip(Call::kRemoveIn, path)) return -e;
  return EnvWrapper::remove_in(dir, name);
}
long FaultEnv::read(int fd, void* buf, std::size_t n) {
  if (int e = trip(Call::kRead, fd)) return -e;
  return EnvWrapper::read(fd, buf, n);
}
long FaultEnv::write(int fd, const void* buf, std::size_t n) {
  if (int e = trip(Call::kWrite, fd)) return -e;
  // Forces short writes: with a limit of 4, a request for 10 bytes passes on 4, and the caller has
  // to loop for the rest. A limit of 0 means none.
  if (write_limit_ != 0 && n > write_limit_) n = write_limit_;
  return EnvWrapper::write(fd, buf, n);
}
int FaultEnv::sync(int fd) {
  if (int e = trip(Call::kSync, fd)) return -e;
  return EnvWrapper::sync(fd);
}
int FaultEnv::close(int fd) {
  // No early return here: an injected error must still release the real descriptor, or it would
  // leak. The path is erased only after trip has looked it up.
  int e = trip(Call::kClose, fd);
  paths_.erase(fd);
  int r = EnvWrapper::close(fd);  // a failed close has released the descriptor all the same
  // An injected error hides the real result of the close.
  return e != 0 ? -e : r;
}
int FaultEnv::lock(int fd, LockMode mode, int wait_ms) {
  if (int e = trip(Call::kLock, fd)) return -e;
  return EnvWrapper::lock(fd, mode, wait_ms);
}
int FaultEnv::stat(const std::string& path, FileInfo* info) {
  if (int e = trip(Call::kStat, path)) return -e;
  return EnvWrapper::stat(path, info);
}
int FaultEnv::set_mode(int fd, unsigned mode) {
  if (int e = trip(Call::kSetMode, fd)) return -e;
  return EnvWrapper::set_mode(fd, mode);
}
int FaultEnv::set_owner(int fd, unsigned uid, unsigned gid) {
  if (int e = trip(Call::kSetOwner, fd)) return -e;
  return EnvWrapper::set_owner(fd, uid, gid);
}
int FaultEnv::rename(const std::string& from, const std::string& to) {
  if (int e = trip(Call::kRename, from, -1, from + " " + to)) return -e;
  return EnvWrapper::rename(from, to);
}
int FaultEnv::make_link(const std::string& existing, const std::string& path) {
  // Matched by the new name, as in make_link_in, with both names logged.
  if (int e = trip(Call::kMakeLink, path, -1, existing + " " + path)) return -e;
  return EnvWrapper::make_link(existing, path);
}
int FaultEnv::make_directory(const std::string& path, unsigned mode) {
  if (int e = trip(Call::kMakeDirectory, path)) return -e;
  return EnvWrapper::make_directory(path, mode);
}
int FaultEnv::remove_file(const std::string& path) {
  if (int e = trip(Call::kRemoveFile, path)) return -e;
  return EnvWrapper::remove_file(path);
}
int FaultEnv::remove_directory(const std::string& path) {
  if (int e = trip(Call::kRemoveDirectory, path)) return -e;
  return EnvWrapper::remove_directory(path);
}
int FaultEnv::list(const std::string& dir, std::vector<std::string>* names) {
  if (int e = trip(Call::kList, dir)) return -e;
  return EnvWrapper::list(dir, names);
}

}  // namespace qz
