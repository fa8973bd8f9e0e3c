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

// Copies what the descriptor `in` reads into `out`, makes it durable, then gives out
// the owner, group (where it can) and permission bits of `like` where the file system
// keeps them: a copy is never more open than what it copies while it holds its bytes.
bool copy_bytes(Env& env, int in, int out, const FileInfo& like) {
  std::vector<char> buf(kChunk);
  for (;;) {
    long r = read_full(env, in, buf.data(), buf.size());
    if (r < 0 || !write_all(env, out, buf.data(), static_cast<std::size_t>(r))) return false;
    if (static_cast<std::size_t>(r) < buf.size()) break;
  }
  if (env.sync(out) != 0) return false;
  // Refused by a user who may not give it away, or by a file system without owners.
  if (env.set_owner(out, like.uid, like.gid) != 0) env.set_owner(out, kSameOwner, like.gid);
  env.set_mode(out, like.mode);  // a file system without permission bits refuses
  return true;
}

// Reads what is left of the open file into bytes, up to limit, and closes it.
FileResult read_and_close(Env& env, int fd, std::size_t limit, std::vector<std::uint8_t>& bytes) {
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
  return read_and_close(env, fd, limit, bytes);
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
  FileResult r = write_host_file_in(env, dir, base_name(target), data, n);
  env.close(dir);
  return r;
}

FileResult write_host_file_in(Env& env, int dir, const std::string& name, const void* data,
                              std::size_t n) {
  FileInfo info;
  int st = env.stat_in(dir, name, &info);
  int like = -1;
  if (st == 0) {
    // A link is described as itself: neither a regular file nor a directory.
    if (!info.regular) return stopped(FileStep::kNotRegular, info.directory ? -EISDIR : -EINVAL);
    if ((info.mode & 0200) == 0) return stopped(FileStep::kReadOnly, -EACCES);
    like = env.open_read_in(dir, name);
    if (like < 0) return stopped(FileStep::kOpen, like);
  } else if (st != -ENOENT) {
    return stopped(FileStep::kReach, st);
  }
  int fd = replace_file(env, dir, name, like, data, n);
  if (like >= 0) env.close(like);
  if (fd < 0) return stopped(FileStep::kWrite, fd);
  env.close(fd);
  return {};
}

HostEntry host_entry(Env& env, const std::string& path, FileInfo* found) {
  FileInfo own;
  FileInfo& info = found != nullptr ? *found : own;
  int st = env.stat(path, &info);
  if (st == -ENOENT || st == -ENOTDIR) return HostEntry::kMissing;
  if (st != 0) return HostEntry::kUnknown;
  if (info.regular) return HostEntry::kFile;
  return info.directory ? HostEntry::kDirectory : HostEntry::kOther;
}

int open_host_folder(Env& env, const std::string& path) {
  int fd = env.open_directory(path);
  return fd < 0 ? -1 : fd;
}

int open_host_folder_in(Env& env, int dir, const std::string& name) {
  int fd = env.open_directory_in(dir, name);
  return fd < 0 ? -1 : fd;
}

void close_host_folder(Env& env, int dir) {
  if (dir >= 0) env.close(dir);
}

HostEntry host_entry_in(Env& env, int dir, const std::string& name) {
  FileInfo info;
  int st = env.stat_in(dir, name, &info);
  if (st == -ENOENT) return HostEntry::kMissing;
  if (st != 0) return HostEntry::kUnknown;
  if (info.regular) return HostEntry::kFile;
  return info.directory ? HostEntry::kDirectory : HostEntry::kOther;
}

bool make_host_folder_in(Env& env, int dir, const std::string& name, unsigned mode) {
  return env.make_directory_in(dir, name, mode) == 0;
}

FileResult list_host_folder(Env& env, int dir, std::vector<std::string>& names) {
  int r = env.list_in(dir, &names);
  return r == 0 ? FileResult{} : stopped(FileStep::kOpen, r);
}

bool sync_host_folder(Env& env, int dir) {
  int r = env.sync(dir);
  return r == 0 || r == -EINVAL || r == -ENOTSUP || r == -EOPNOTSUPP || r == -ENOSYS;
}

FileResult read_host_file_in(Env& env, int dir, const std::string& name, std::size_t limit,
                             std::vector<std::uint8_t>& bytes, FileInfo* info) {
  int fd = env.open_read_in(dir, name);
  if (fd == -ELOOP) return stopped(FileStep::kNotRegular, fd);
  if (fd < 0) return stopped(FileStep::kOpen, fd);
  FileInfo what;
  int st = env.fstat(fd, &what);
  if (st != 0 || !what.regular) {
    env.close(fd);
    return st != 0 ? stopped(FileStep::kReach, st) : stopped(FileStep::kNotRegular, -EINVAL);
  }
  if (info != nullptr) *info = what;
  return read_and_close(env, fd, limit, bytes);
}

FileResult write_host_file_in(Env& env, int dir, const std::string& name, const void* data,
                              std::size_t n, const FileInfo& give) {
  int like = -1;
  switch (host_entry_in(env, dir, name)) {
    case HostEntry::kMissing:
      break;
    case HostEntry::kFile: {
      like = env.open_read_in(dir, name);
      FileInfo info;
      if (like < 0) return stopped(FileStep::kOpen, like);
      if (env.fstat(like, &info) != 0 || !info.regular) {
        env.close(like);
        return stopped(FileStep::kNotRegular, -EINVAL);
      }
      break;
    }
    default:
      return stopped(FileStep::kNotRegular, -EINVAL);
  }
  int fd = replace_file(env, dir, name, like, data, n, &give);
  if (like >= 0) env.close(like);
  if (fd < 0) return stopped(FileStep::kWrite, fd);
  env.close(fd);
  return {};
}

bool remove_host_file_in(Env& env, int dir, const std::string& name) {
  int r = env.remove_in(dir, name);
  return r == 0 || r == -ENOENT;
}

bool remove_host_folder_in(Env& env, int dir, const std::string& name) {
  switch (host_entry_in(env, dir, name)) {
    case HostEntry::kMissing:
      return true;
    case HostEntry::kDirectory:
      break;
    default:
      return remove_host_file_in(env, dir, name);
  }
  int folder = open_host_folder_in(env, dir, name);
  if (folder < 0) return false;
  std::vector<std::string> names;
  if (list_host_folder(env, folder, names).done()) {
    for (const std::string& entry : names) {
      if (host_entry_in(env, folder, entry) != HostEntry::kDirectory) {
        static_cast<void>(remove_host_file_in(env, folder, entry));
      }
    }
  }
  close_host_folder(env, folder);
  int r = env.remove_directory_in(dir, name);
  return r == 0 || r == -ENOENT;
}

SaveResult save_host_file_in(Env& env, int from_dir, const std::string& from, int to_dir,
                             const std::string& to) {
  FileInfo looked;
  if (env.stat_in(from_dir, from, &looked) != 0 || !looked.regular) return SaveResult::kFailed;
  auto same = [&](const FileInfo& info) {
    return info.regular && info.device == looked.device && info.inode == looked.inode;
  };
  int r = env.make_link_in(from_dir, from, to_dir, to);
  if (r == 0) {
    // The name may have come to name another file meanwhile: a saved file is only ever
    // the file that was looked at.
    FileInfo linked;
    if (env.stat_in(to_dir, to, &linked) == 0 && same(linked)) return SaveResult::kLinked;
    static_cast<void>(remove_host_file_in(env, to_dir, to));
    return SaveResult::kFailed;
  }
  if (!links_refused(r)) return SaveResult::kFailed;
  int in = env.open_read_in(from_dir, from);
  if (in < 0) return SaveResult::kFailed;
  FileInfo opened;
  if (env.fstat(in, &opened) != 0 || !same(opened)) {
    env.close(in);
    return SaveResult::kFailed;
  }
  // A copy under a temporary name, so that a signal takes it away unfinished, and
  // private until it has the file's owner and bits.
  const std::string temp = temporary_beside(env, to);
  int out = env.create_temporary_in(to_dir, temp, 0600);
  bool ok = out >= 0 && copy_bytes(env, in, out, opened) && env.rename_in(to_dir, temp, to) == 0;
  env.close(in);
  if (out >= 0) ok = env.close(out) == 0 && ok;
  if (!ok && out >= 0) static_cast<void>(env.remove_in(to_dir, temp));
  return ok ? SaveResult::kCopied : SaveResult::kFailed;
}

}  // namespace qz
