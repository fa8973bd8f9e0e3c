#include "lib/platform/replace_file.h"

#include <atomic>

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

// Gives the new file the permission bits, owner and group of the file it replaces.
int take_attributes(Env& env, int fd, int like) {
  FileInfo old;
  int r = env.fstat(like, &old);
  if (r < 0) return r;
  FileInfo now;
  if (env.fstat(fd, &now) == 0 && (now.uid != old.uid || now.gid != old.gid)) {
    env.set_owner(fd, old.uid, old.gid);  // only where the host allows it
  }
  // After the owner: changing the owner clears the set-id bits.
  return env.set_mode(fd, old.mode);
}

}  // namespace

int replace_file(Env& env, const std::string& path, int like, const void* data, std::size_t n) {
  static std::atomic<unsigned> temp_counter{0};
  std::string dir = parent_of(path);
  std::string name = path.substr(path.rfind('/') + 1);
  std::string temp = join_path(dir, "." + name + "." + std::to_string(env.pid()) + "." +
                                        std::to_string(++temp_counter) + ".tmp");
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
