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

// Gives the new file the permission bits, owner and group of the file it replaces.
// Where the file system cannot set them, the new file may still have them already (on
// FAT every file has those of the mount); otherwise it would end up more open, or
// someone else's, than the file it replaces, and the replacement stops.
int take_attributes(Env& env, int fd, int like) {
  FileInfo old;
  int r = env.fstat(like, &old);
  if (r < 0) return r;
  FileInfo now;
  int owner = 0;
  if (env.fstat(fd, &now) == 0 && (now.uid != old.uid || now.gid != old.gid)) {
    owner = env.set_owner(fd, old.uid, old.gid);
  }
  // After the owner: changing the owner clears the set-id bits.
  int mode = env.set_mode(fd, old.mode);
  if (mode < 0 && !cannot_keep(mode)) return mode;
  if (owner == 0 && mode == 0) return 0;
  r = env.fstat(fd, &now);
  if (r < 0) return r;
  if (now.mode == old.mode && now.uid == old.uid && now.gid == old.gid) return 0;
  return mode < 0 ? mode : owner;
}

}  // namespace

std::string temporary_beside(Env& env, const std::string& path) {
  static std::atomic<unsigned> temp_counter{0};
  std::string name = path.substr(path.rfind('/') + 1);
  return join_path(parent_of(path), "." + name + "." + std::to_string(env.pid()) + "." +
                                        std::to_string(++temp_counter) + ".tmp");
}

int replace_file(Env& env, const std::string& path, int like, const void* data, std::size_t n) {
  std::string dir = parent_of(path);
  std::string temp = temporary_beside(env, path);
  int fd = env.create_temporary(temp);
  if (fd < 0) return fd;
  int r = write_all(env, fd, data, n);
  if (r == 0 && like >= 0) r = take_attributes(env, fd, like);
  if (r == 0) r = env.sync(fd);
  if (r == 0) r = env.rename(temp, path);
  if (r < 0) {
    // The reason is the call that failed, not the clean-up after it.
    env.close(fd);
    env.remove_file(temp);
    return r;
  }
  int dfd = env.open_directory(dir);
  if (dfd >= 0) {
    env.sync(dfd);
    env.close(dfd);
  }
  return fd;
}

}  // namespace qz
