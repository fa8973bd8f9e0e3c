#include "lib/platform/host_files.h"

#include <cerrno>
#include <cstring>

#include "lib/platform/replace_file.h"

namespace qz {
namespace {

FileResult stopped(FileStep step, int neg_errno = 0) { return {step, -neg_errno}; }

constexpr std::size_t kChunk = 65536;

bool write_all(Env& env, int fd, const void* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    long w = env.write(fd, static_cast<const char*>(data) + done, n - done);
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Up to n bytes; fewer only at the end of the file. -1 on error.
long read_full(Env& env, int fd, void* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    long r = env.read(fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

bool links_refused(int neg_errno) {
  switch (-neg_errno) {
    case EPERM:  // FAT and other file systems without hard links
    case EOPNOTSUPP:
    case ENOSYS:
    case EXDEV:   // a linked table on another file system
    case EMLINK:  // too many names for the file already
      return true;
    default:
      return false;
  }
}

// Copies what the descriptor `in` reads into `out`, then gives out in's permission
// bits where the file system keeps them, and makes it durable.
bool copy_bytes(Env& env, int in, int out) {
  FileInfo info;
  if (env.fstat(in, &info) != 0) return false;
  std::vector<char> buf(kChunk);
  for (;;) {
    long r = read_full(env, in, buf.data(), buf.size());
    if (r < 0 || !write_all(env, out, buf.data(), static_cast<std::size_t>(r))) return false;
    if (static_cast<std::size_t>(r) < buf.size()) break;
  }
  env.set_mode(out, info.mode);  // a file system without permission bits refuses
  return env.sync(out) == 0;
}

// A copy of from at to, a new name in a journal's folder.
bool copy_host_file(Env& env, const std::string& from, const std::string& to) {
  int in = env.open_read(from);
  if (in < 0) return false;
  int out = env.open_write(to, WriteMode::kTruncate);
  bool ok = out >= 0 && copy_bytes(env, in, out);
  env.close(in);
  if (out >= 0) ok = env.close(out) == 0 && ok;
  if (!ok) static_cast<void>(env.remove_file(to));
  return ok;
}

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
  std::string target = path;
  if (st == 0) {
    if (!info.regular) return stopped(FileStep::kNotRegular, info.directory ? -EISDIR : -EINVAL);
    if ((info.mode & 0200) == 0) return stopped(FileStep::kReadOnly, -EACCES);
    std::string real = env.real_path(path);
    if (!real.empty()) target = real;
  } else if (st != -ENOENT) {
    return stopped(FileStep::kReach, st);
  }
  // The file is reached through its directory, held open until the rename, so that
  // only the file looked at here is replaced.
  int dir = env.open_directory(parent_of(target));
  if (dir < 0) return stopped(st == 0 ? FileStep::kOpen : FileStep::kWrite, dir);
  const std::string name = base_name(target);
  int like = -1;
  if (st == 0) {
    like = env.open_read_in(dir, name);
    if (like < 0) {
      env.close(dir);
      return stopped(FileStep::kOpen, like);
    }
  }
  int fd = replace_file(env, dir, name, like, data, n);
  if (like >= 0) env.close(like);
  env.close(dir);
  if (fd < 0) return stopped(FileStep::kWrite, fd);
  env.close(fd);
  return {};
}

HostEntry host_entry(Env& env, const std::string& path) {
  FileInfo info;
  int st = env.stat(path, &info);
  if (st == -ENOENT || st == -ENOTDIR) return HostEntry::kMissing;
  if (st != 0) return HostEntry::kUnknown;
  if (info.regular) return HostEntry::kFile;
  return info.directory ? HostEntry::kDirectory : HostEntry::kOther;
}

bool make_host_directory(Env& env, const std::string& path) {
  return env.make_directory(path, 0777) == 0;
}

bool remove_host_directory(Env& env, const std::string& path) {
  std::vector<std::string> names;
  int r = env.list(path, &names);
  if (r == -ENOENT) return true;
  if (r != 0) return false;
  for (const std::string& name : names) {
    static_cast<void>(remove_host_file(env, join_path(path, name)));
  }
  r = env.remove_directory(path);
  return r == 0 || r == -ENOENT;
}

bool remove_host_file(Env& env, const std::string& path) {
  int r = env.remove_file(path);
  return r == 0 || r == -ENOENT;
}

bool sync_host_directory(Env& env, const std::string& path) {
  int fd = env.open_directory(path);
  if (fd < 0) return false;
  int r = env.sync(fd);
  env.close(fd);
  return r == 0 || r == -EINVAL || r == -ENOTSUP || r == -EOPNOTSUPP || r == -ENOSYS;
}

SaveResult save_host_file(Env& env, const std::string& from, const std::string& to) {
  int r = env.make_link(from, to);
  if (r == 0) return SaveResult::kLinked;
  if (!links_refused(r)) return SaveResult::kFailed;
  return copy_host_file(env, from, to) ? SaveResult::kCopied : SaveResult::kFailed;
}

Comparison compare_host_files(Env& env, const std::string& a, const std::string& b) {
  int fa = env.open_read(a);
  if (fa < 0) return Comparison::kFailed;
  int fb = env.open_read(b);
  if (fb < 0) {
    env.close(fa);
    return Comparison::kFailed;
  }
  Comparison result = Comparison::kSame;
  std::vector<char> ba(kChunk);
  std::vector<char> bb(kChunk);
  for (;;) {
    long ra = read_full(env, fa, ba.data(), ba.size());
    long rb = read_full(env, fb, bb.data(), bb.size());
    if (ra < 0 || rb < 0) {
      result = Comparison::kFailed;
      break;
    }
    if (ra != rb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ra)) != 0) {
      result = Comparison::kDifferent;
      break;
    }
    if (static_cast<std::size_t>(ra) < ba.size()) break;
  }
  env.close(fa);
  env.close(fb);
  return result;
}

bool restore_host_file(Env& env, const std::string& saved, const std::string& path) {
  const std::string temp = temporary_beside(env, path);
  int r = env.make_link(saved, temp);
  if (r != 0) {
    // Without hard links, a copy as a temporary file, gone if a signal ends the run.
    if (!links_refused(r)) return false;
    int in = env.open_read(saved);
    if (in < 0) return false;
    int out = env.create_temporary(temp);
    bool ok = out >= 0 && copy_bytes(env, in, out);
    env.close(in);
    if (out >= 0) env.close(out);
    if (!ok) {
      if (out >= 0) static_cast<void>(env.remove_file(temp));
      return false;
    }
  }
  if (env.rename(temp, path) != 0) {
    static_cast<void>(env.remove_file(temp));
    return false;
  }
  // The new name is in place; as with a replacement, a failure to make it durable
  // cannot undo the rename.
  static_cast<void>(sync_host_directory(env, parent_of(path)));
  return true;
}

}  // namespace qz
