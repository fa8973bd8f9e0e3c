#include "lib/platform/replace_file.h"

#include <atomic>
#include <cerrno>

namespace qz {

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<std::string> path_names(const std::string& path) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    if (end > i) names.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  return names;
}

namespace {

// Writes all n bytes, however few each write stores. 0 or -errno; a write that stores
// nothing counts as a full disk.
int write_all(Env& env, int fd, const void* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    long w = env.write(fd, static_cast<const char*>(data) + done, n - done);
    if (w < 0) return static_cast<int>(w);
    if (w == 0) return -ENOSPC;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

// Whether a call that sets a mode or an owner failed because the file system cannot
// keep one (FAT through FUSE: ENOSYS; the kernel's vfat: EPERM), rather than for a
// reason that stops the replacement.
bool cannot_keep(int neg_errno) {
  switch (-neg_errno) {
    case ENOSYS:
    case EPERM:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return true;
    default:
      return false;
  }
}

// Gives the new file the owner, group and permission bits of the file it replaces.
// Where the owner cannot be given back the group still is. Where the file system
// cannot set them, the new file may still have them already (on FAT every file has
// those of the mount); otherwise it would end up more open, or someone else's, than
// the file it replaces, and the replacement stops. *as_new is set when only the bits
// could not be set while the owner and group are the old file's: a file made as a new
// one is then given the bits the file system gives, which may be the old ones.
int take_attributes(Env& env, int fd, const FileInfo& old, bool* as_new) {
  FileInfo now;
  int r = env.fstat(fd, &now);
  if (r < 0) return r;
  int owner = 0;
  if (now.uid != old.uid || now.gid != old.gid) {
    owner = env.set_owner(fd, old.uid, old.gid);
    if (owner != 0 && now.gid != old.gid) env.set_owner(fd, kSameOwner, old.gid);
  }
  // After the owner: changing the owner clears the set-id bits.
  int mode = env.set_mode(fd, old.mode);
  if (mode < 0 && !cannot_keep(mode)) return mode;
  if (owner == 0 && mode == 0) return 0;
  r = env.fstat(fd, &now);
  if (r < 0) return r;
  if (now.mode == old.mode && now.uid == old.uid && now.gid == old.gid) return 0;
  *as_new = mode < 0 && now.uid == old.uid && now.gid == old.gid;
  return mode < 0 ? mode : owner;
}

bool same_attributes(const FileInfo& a, const FileInfo& b) {
  return a.mode == b.mode && a.uid == b.uid && a.gid == b.gid;
}

// The name must still be the file that was read (or, for a new file, nothing), so
// that a file put in its place meanwhile is never replaced unseen.
int still_the_file(Env& env, int dir, const std::string& name, const FileInfo* old) {
  FileInfo now;
  int st = env.stat_in(dir, name, &now);
  if (old == nullptr) return st == -ENOENT ? 0 : st == 0 ? -EEXIST : st;
  if (st != 0) return st == -ENOENT ? -ESTALE : st;
  return now.regular && now.device == old->device && now.inode == old->inode ? 0 : -ESTALE;
}

// ".NAME.<pid>.<n>.tmp": hidden from the directory search, and telling which process
// left it.
std::string temporary_name(Env& env, const std::string& name) {
  static std::atomic<unsigned> temp_counter{0};
  return "." + name + "." + std::to_string(env.pid()) + "." + std::to_string(++temp_counter) +
         ".tmp";
}

}  // namespace

std::string temporary_beside(Env& env, const std::string& path) {
  return join_path(parent_of(path), temporary_name(env, base_name(path)));
}

int replace_file(Env& env, int dir, const std::string& name, int like, const void* data,
                 std::size_t n, const FileInfo* give) {
  FileInfo read;
  if (like >= 0) {
    if (int r = env.fstat(like, &read); r < 0) return r;
  }
  const bool given = like >= 0 || give != nullptr;
  FileInfo old = give != nullptr ? *give : read;
  old.mode &= 07777;
  std::string temp = temporary_name(env, name);
  // Nobody else may open the new file before it has the old one's owner and bits: a
  // descriptor opened then would read the new bytes later whatever the bits became.
  int fd = env.create_temporary_in(dir, temp, given ? 0600 : 0666);
  if (fd < 0) return fd;
  if (old.uid == kSameOwner || old.gid == kSameOwner) {
    // The caller's own, as the new file has them.
    FileInfo made;
    if (int st = env.fstat(fd, &made); st < 0) {
      env.close(fd);
      env.remove_in(dir, temp);
      return st;
    }
    if (old.uid == kSameOwner) old.uid = made.uid;
    if (old.gid == kSameOwner) old.gid = made.gid;
  }
  bool as_new = false;
  int r = given ? take_attributes(env, fd, old, &as_new) : 0;
  if (give != nullptr && r < 0 && cannot_keep(r)) {
    // Bits asked for, not kept from a file read: where the file system cannot keep
    // them the file has what it gives, as any new file there.
    r = 0;
    as_new = false;
  }
  if (as_new) {
    // Still empty, and the old file's owner's and group's: made as a new file is, it
    // may have the old bits, and then is as open as the file it replaces and no more.
    env.close(fd);
    env.remove_in(dir, temp);
    fd = env.create_temporary_in(dir, temp, 0666);
    if (fd < 0) return fd;
    FileInfo now;
    if (env.fstat(fd, &now) == 0 && same_attributes(now, old)) r = 0;
  }
  if (r == 0) r = write_all(env, fd, data, n);
  // A write by a user without the right to keep them clears the set-id bits.
  if (r == 0 && given && (old.mode & 06000) != 0) {
    int mode = env.set_mode(fd, old.mode);
    if (mode < 0 && !cannot_keep(mode)) r = mode;
  }
  if (r == 0) r = env.sync(fd);
  if (r == 0) r = still_the_file(env, dir, name, like >= 0 ? &read : nullptr);
  if (r == 0) r = env.rename_in(dir, temp, name);
  if (r < 0) {
    // The reason is the call that failed, not the clean-up after it.
    env.close(fd);
    env.remove_in(dir, temp);
    return r;
  }
  env.sync(dir);
  return fd;
}

}  // namespace qz
