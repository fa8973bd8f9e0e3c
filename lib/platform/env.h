// The host file system, reached through one small interface named by what the tools
// mean to do. Nothing else in the project calls the operating system for files: the
// programs run over host_env(), tests and the preview over a MemoryEnv or a layer
// that wraps another Env (EnvWrapper, FaultEnv).
//
// Results, one convention for the whole project:
//   - A call that did or did not do something gives a [[nodiscard]] bool.
//   - A call with three or more outcomes gives an enum class (a load that read, could
//     not read, or found a format error; a lock that was taken, refused, or that the
//     file system cannot take).
//   - A call that gives a value gives a stated "none" when it has none: a handle or a
//     count of -1, an empty string, a null stream.
//   - Why a call failed is the errno the host gave (or the one the DOS rules stand
//     for, such as EACCES for a read-only file), kept where a program can ask for it:
//     Dos::last_error(), or the error field of a result record.
//   - -errno appears only inside the platform layer: every Env call below gives a
//     value >= 0 (a descriptor, a count, 0) when it did what it says, and -errno when
//     it did not. EINTR is retried inside; callers never see it.
//
// Host paths are bytes with "/" between names, on every host. On Windows the Env
// speaks of "X:\A\B" as "/x/A/B" (and of "\\SERVER\SHARE" as "//SERVER/SHARE"),
// takes either form and relative paths with "\" or "/", and keeps name bytes in the
// OEM code page, as DOS wrote them; Env::shown_path() gives the host's own spelling.
//
// Lifetime and threads: an Env outlives everything made over it (a Dos, descriptors,
// text streams). host_env() lives as long as the process and may be used by several
// threads at once: it keeps no state but the process's own. Every other Env (a
// MemoryEnv, a wrapper) keeps state of its own and is used by one thread at a time.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Windows' C library has no ESTALE (a name that came to name another file): the
// number Linux gives it.
#ifndef ESTALE
#define ESTALE 116
#endif

namespace qz {

// What the host says about a file.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  unsigned mode = 0;  // permission bits (07777)
  unsigned uid = 0;
  unsigned gid = 0;
  std::uint64_t size = 0;
  unsigned links = 0;  // the names of the file (hard links)
  // Which file it is: two names with the same device and inode name one file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// set_owner's value for an owner or group that stays as it is.
constexpr unsigned kSameOwner = ~0u;

// How long lock() waits for a lock held through another descriptor, in milliseconds.
constexpr int kWaitForever = -1;

enum class WriteMode {
  kTruncate,  // the file is emptied first
  kAppend,    // every write goes to the end of the file
};

enum class LockMode { kExclusive, kShared };

class Env {
 public:
  virtual ~Env() = default;

  // Opening. Descriptors are never inherited by programs started later.
  //
  // An existing file to read (a directory or a pipe opens too).
  virtual int open_read(const std::string& path) = 0;
  // An existing file to read whose content the caller means to replace: refused
  // unless the calling user may write it.
  virtual int open_update(const std::string& path) = 0;
  // A file to write into: made when missing (0666 less the umask), else emptied or
  // appended to. A link at the last name is not followed (ELOOP).
  virtual int open_write(const std::string& path, WriteMode mode) = 0;
  // A new file beside others, read-write, 0666 less the umask; EEXIST when the name is
  // taken. It is temporary: until it is renamed or removed, a run ended by an
  // interrupt or termination signal removes it before it goes.
  virtual int create_temporary(const std::string& path) = 0;
  // A directory, to reach the files in it through its descriptor (the calls below
  // that end in _in) or to make its entries durable (sync).
  virtual int open_directory(const std::string& path) = 0;
  // The file that a directory's lock is taken on: opened read-write, made 0600 (less
  // the umask) when missing, with *made set then, never through a link at the last
  // name (ELOOP).
  virtual int open_lock_file(const std::string& path, bool* made) = 0;

  // Files of a directory open at dir (open_directory), named by one entry name. These
  // reach the entry that the directory holds whatever its path names meanwhile, and
  // never follow a link at the name (ELOOP). The two opens never wait: a pipe or a
  // device opens at once, and the caller tells what it opened by fstat.
  virtual int open_read_in(int dir, const std::string& name) = 0;
  virtual int open_update_in(int dir, const std::string& name) = 0;
  // A directory in the directory open at dir: opened (a link at the name is not
  // followed: ELOOP or ENOTDIR), made (mode less the umask), or removed when empty.
  virtual int open_directory_in(int dir, const std::string& name) = 0;
  virtual int make_directory_in(int dir, const std::string& name, unsigned mode) = 0;
  virtual int remove_directory_in(int dir, const std::string& name) = 0;
  // A hard link `to` in to_dir to the entry `from` of from_dir, itself: a link at
  // `from` is not followed.
  virtual int make_link_in(int from_dir, const std::string& from, int to_dir,
                           const std::string& to) = 0;
  // The entry names of the directory open at dir, without "." and "..".
  virtual int list_in(int dir, std::vector<std::string>* names) = 0;
  // A new temporary file (see create_temporary) with permission bits mode less the umask.
  virtual int create_temporary_in(int dir, const std::string& name, unsigned mode) = 0;
  // What the entry is; a link is described as itself, not followed.
  virtual int stat_in(int dir, const std::string& name, FileInfo* info) = 0;
  virtual int rename_in(int dir, const std::string& from, const std::string& to) = 0;
  virtual int remove_in(int dir, const std::string& name) = 0;
  // Where the directory open at dir lies now, links resolved; "" when that cannot be
  // told (it was removed, or the host cannot say).
  virtual std::string directory_path(int dir) = 0;

  // One read: fewer bytes than asked only at end of file or on a pipe.
  virtual long read(int fd, void* buf, std::size_t n) = 0;
  // One write: may store fewer bytes than asked.
  virtual long write(int fd, const void* buf, std::size_t n) = 0;
  // Data and metadata (for a directory: its entries) reach the disk.
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // An advisory lock on the whole file open at fd, held by that open file (an
  // open-file-description lock): exclusive needs fd open for writing, shared for
  // reading, and the two conflict. A lock held elsewhere is waited for up to wait_ms
  // milliseconds (kWaitForever: as long as it takes), then -EAGAIN. The lock goes with
  // the last descriptor of the open file, so a killed process never leaves one behind.
  virtual int lock(int fd, LockMode mode, int wait_ms) = 0;

  virtual int stat(const std::string& path, FileInfo* info) = 0;  // follows links
  virtual int fstat(int fd, FileInfo* info) = 0;
  virtual int set_mode(int fd, unsigned mode) = 0;                  // permission bits
  // kSameOwner for either leaves it as it is.
  virtual int set_owner(int fd, unsigned uid, unsigned gid) = 0;
  // 0 when the calling user may write the file (by the host's rules).
  virtual int may_write(const std::string& path) = 0;

  // Names. rename puts `from` in the place of `to` in one step, replacing what `to`
  // named: a reader sees the old file or the new one, never neither.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int make_link(const std::string& existing, const std::string& path) = 0;  // hard link
  virtual int make_directory(const std::string& path, unsigned mode) = 0;
  virtual int remove_file(const std::string& path) = 0;
  virtual int remove_directory(const std::string& path) = 0;  // an empty one
  // The entry names of a directory, without "." and "..", in no set order.
  virtual int list(const std::string& dir, std::vector<std::string>* names) = 0;

  // The process.
  virtual std::string getenv(const std::string& name) = 0;  // "" when unset
  virtual std::string cwd() = 0;  // the working directory with links resolved
  // The path with links resolved; "" when it cannot be resolved.
  virtual std::string real_path(const std::string& path) = 0;
  virtual int pid() = 0;
  // The host folder that is DOS drive letter's root (A to Z) where no QZ_DRIVE_x names
  // one: on a POSIX host "/" for C and none for the others; on Windows the drive
  // itself ("/d" for D:) where it exists. "" for none.
  virtual std::string default_drive_root(char letter) {
    return letter == 'C' ? std::string(1, '/') : std::string();
  }
  // A host path as the host's user writes it, for messages: itself on POSIX hosts,
  // "C:\A\B" for "/c/A/B" on Windows.
  virtual std::string shown_path(const std::string& path) { return path; }
  // The other way: a path the user wrote (a QZ_DRIVE_x value) as this Env speaks of it:
  // itself on POSIX hosts, "/c/A/B" for "C:\A\B" on Windows.
  virtual std::string own_path(const std::string& path) { return path; }
};

// The process's real host.
Env& host_env();

// Forwards every call to another Env; a layer overrides only what it needs.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() { return target_; }

  int open_read(const std::string& path) override { return target_.open_read(path); }
  int open_update(const std::string& path) override { return target_.open_update(path); }
  int open_write(const std::string& path, WriteMode mode) override {
    return target_.open_write(path, mode);
  }
  int create_temporary(const std::string& path) override {
    return target_.create_temporary(path);
  }
  int open_directory(const std::string& path) override { return target_.open_directory(path); }
  int open_lock_file(const std::string& path, bool* made) override {
    return target_.open_lock_file(path, made);
  }
  int open_read_in(int dir, const std::string& name) override {
    return target_.open_read_in(dir, name);
  }
  int open_update_in(int dir, const std::string& name) override {
    return target_.open_update_in(dir, name);
  }
  int create_temporary_in(int dir, const std::string& name, unsigned mode) override {
    return target_.create_temporary_in(dir, name, mode);
  }
  int open_directory_in(int dir, const std::string& name) override {
    return target_.open_directory_in(dir, name);
  }
  int make_directory_in(int dir, const std::string& name, unsigned mode) override {
    return target_.make_directory_in(dir, name, mode);
  }
  int remove_directory_in(int dir, const std::string& name) override {
    return target_.remove_directory_in(dir, name);
  }
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override {
    return target_.make_link_in(from_dir, from, to_dir, to);
  }
  int list_in(int dir, std::vector<std::string>* names) override {
    return target_.list_in(dir, names);
  }
  int stat_in(int dir, const std::string& name, FileInfo* info) override {
    return target_.stat_in(dir, name, info);
  }
  int rename_in(int dir, const std::string& from, const std::string& to) override {
    return target_.rename_in(dir, from, to);
  }
  int remove_in(int dir, const std::string& name) override { return target_.remove_in(dir, name); }
  std::string directory_path(int dir) override { return target_.directory_path(dir); }
  long read(int fd, void* buf, std::size_t n) override { return target_.read(fd, buf, n); }
  long write(int fd, const void* buf, std::size_t n) override {
    return target_.write(fd, buf, n);
  }
  int sync(int fd) override { return target_.sync(fd); }
  int close(int fd) override { return target_.close(fd); }
  int lock(int fd, LockMode mode, int wait_ms) override {
    return target_.lock(fd, mode, wait_ms);
  }
  int stat(const std::string& path, FileInfo* info) override { return target_.stat(path, info); }
  int fstat(int fd, FileInfo* info) override { return target_.fstat(fd, info); }
  int set_mode(int fd, unsigned mode) override { return target_.set_mode(fd, mode); }
  int set_owner(int fd, unsigned uid, unsigned gid) override {
    return target_.set_owner(fd, uid, gid);
  }
  int may_write(const std::string& path) override { return target_.may_write(path); }
  int rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  int make_link(const std::string& existing, const std::string& path) override {
    return target_.make_link(existing, path);
  }
  int make_directory(const std::string& path, unsigned mode) override {
    return target_.make_directory(path, mode);
  }
  int remove_file(const std::string& path) override { return target_.remove_file(path); }
  int remove_directory(const std::string& path) override {
    return target_.remove_directory(path);
  }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    return target_.list(dir, names);
  }
  std::string getenv(const std::string& name) override { return target_.getenv(name); }
  std::string cwd() override { return target_.cwd(); }
  std::string real_path(const std::string& path) override { return target_.real_path(path); }
  int pid() override { return target_.pid(); }
  std::string default_drive_root(char letter) override {
    return target_.default_drive_root(letter);
  }
  std::string shown_path(const std::string& path) override { return target_.shown_path(path); }
  std::string own_path(const std::string& path) override { return target_.own_path(path); }

 private:
  Env& target_;
};

}  // namespace qz
