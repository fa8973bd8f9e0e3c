#include "lib/platform/host_files.h"

#include <cerrno>

#include "lib/platform/replace_file.h"

namespace qz {
namespace {

FileResult stopped(FileStep step, int neg_errno = 0) { return {step, -neg_errno}; }

}  // namespace

FileResult read_host_file(Env& env, const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& bytes) {
  int fd = env.open_read(path);
  if (fd < 0) return stopped(FileStep::kOpen, fd);
  FileInfo info;
  if (env.fstat(fd, &info) == 0 && info.directory) {
    env.close(fd);
    return stopped(FileStep::kDirectory, -EISDIR);
  }
  bytes.clear();
  std::uint8_t buf[65536];
  for (;;) {
    long got = env.read(fd, buf, sizeof buf);
    if (got < 0) {
      env.close(fd);
      return stopped(FileStep::kRead, static_cast<int>(got));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buf, buf + got);
    if (bytes.size() > limit) {
      env.close(fd);
      return stopped(FileStep::kTooLarge, -EFBIG);
    }
  }
  env.close(fd);
  return {};
}

FileResult list_host_directory(Env& env, const std::string& dir,
                               std::vector<std::string>& names) {
  int r = env.list(dir, &names);
  return r == 0 ? FileResult{} : stopped(FileStep::kOpen, r);
}

FileResult write_host_file(Env& env, const std::string& path, const void* data, std::size_t n) {
  FileInfo info;
  int st = env.stat(path, &info);
  int like = -1;
  std::string target = path;
  if (st == 0) {
    if (!info.regular) return stopped(FileStep::kNotRegular, info.directory ? -EISDIR : -EINVAL);
    if ((info.mode & 0200) == 0) return stopped(FileStep::kReadOnly, -EACCES);
    like = env.open_read(path);
    if (like < 0) return stopped(FileStep::kOpen, like);
    std::string real = env.real_path(path);
    if (!real.empty()) target = real;
  } else if (st != -ENOENT) {
    return stopped(FileStep::kReach, st);
  }
  int fd = replace_file(env, target, like, data, n);
  if (like >= 0) env.close(like);
  if (fd < 0) return stopped(FileStep::kWrite, fd);
  env.close(fd);
  return {};
}

}  // namespace qz
