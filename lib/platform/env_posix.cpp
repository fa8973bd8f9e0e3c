// Env on POSIX system calls, and the removal of temporary files when a signal ends
// the run.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/platform/env.h"

namespace qz {
namespace {

int fail() { return -errno; }

// Retries a call that returns -1 with errno EINTR; gives its result or -errno.
template <class Call>
auto retrying(Call call) -> decltype(call()) {
  for (;;) {
    auto r = call();
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
  }
}

void fill(const struct stat& st, FileInfo* info) {
  info->regular = S_ISREG(st.st_mode);
  info->directory = S_ISDIR(st.st_mode);
  info->mode = st.st_mode & 07777;
  info->uid = st.st_uid;
  info->gid = st.st_gid;
  info->size = static_cast<std::uint64_t>(st.st_size);
  info->links = static_cast<unsigned>(st.st_nlink);
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
}

// The temporary files of the process, as git's tempfile keeps them: a fixed table that
// a signal handler can walk without allocating or locking. A slot is free (0), being
// filled or emptied (1), or names a live temporary file (2): a name in the directory
// open at dir, or an absolute path with dir AT_FDCWD.
constexpr int kTemporarySlots = 32;
struct TemporarySlot {
  std::atomic<int> state{0};
  int dir = AT_FDCWD;
  char path[PATH_MAX] = {};
};
TemporarySlot temporaries[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The signals that end a run and after which nothing else would remove the files.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
struct sigaction earlier_actions[NSIG];

// Async-signal-safe: unlinkat(2), sigaction(2) and raise(3) only, errno kept.
void remove_temporaries_and_end(int signo) {
  int saved = errno;
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlinkat(slot.dir, slot.path, 0);
  }
  // What the process did about the signal before comes back and takes it: the default
  // ends the process once this handler returns; another handler runs then.
  ::sigaction(signo, &earlier_actions[signo], nullptr);
  ::raise(signo);
  errno = saved;
}

// Puts the handler in front of what the process does about each ending signal, unless
// it is there already or the signal is ignored (a run started under nohup keeps going).
// Done for every temporary file, so that a handler the program set meanwhile still
// gets the signal after the clean-up.
void arm_signal_handlers() {
  static std::mutex arming;
  std::lock_guard<std::mutex> hold(arming);
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (int signo : kEndingSignals) sigaddset(&ending, signo);
  // No handler may run while the actions it hands on to are being changed.
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  for (int signo : kEndingSignals) {
    struct sigaction now {};
    if (::sigaction(signo, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN || now.sa_handler == remove_temporaries_and_end) continue;
    earlier_actions[signo] = now;
    struct sigaction ours {};
    ours.sa_handler = remove_temporaries_and_end;
    sigemptyset(&ours.sa_mask);
    ::sigaction(signo, &ours, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// Notes a temporary file before it is made, so that no signal can fall between its
// making and its noting. A table that is full notes nothing: the file is then only
// removed on the ordinary paths.
void note_temporary(int dir, const std::string& name) {
  if (name.size() >= PATH_MAX) return;
  arm_signal_handlers();
  for (TemporarySlot& slot : temporaries) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    slot.dir = dir;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.state.store(2, std::memory_order_release);
    return;
  }
}

void forget_temporary(int dir, const std::string& name) {
  for (TemporarySlot& slot : temporaries) {
    int expected = 2;
    if (slot.state.load(std::memory_order_acquire) != 2 || slot.dir != dir || name != slot.path) {
      continue;
    }
    if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      slot.path[0] = '\0';
      slot.state.store(0, std::memory_order_release);
    }
    return;
  }
}

int open_file(const std::string& path, int flags, mode_t mode = 0) {
  return retrying([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

int open_at(int dir, const std::string& name, int flags, mode_t mode = 0) {
  return retrying(
      [&] { return ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
}

int make_temporary(int dir, const std::string& name, mode_t mode) {
  note_temporary(dir, name);
  int fd = open_at(dir, name, O_RDWR | O_CREAT | O_EXCL, mode);
  // Someone else's file of that name is not ours to remove.
  if (fd < 0) forget_temporary(dir, name);
  return fd;
}

// A file in a directory, opened without waiting for a pipe's writer or a device; a
// regular file then reads and writes as one opened the usual way.
int open_without_waiting(int dir, const std::string& name, int flags) {
  int fd = open_at(dir, name, flags | O_NONBLOCK);
  if (fd < 0) return fd;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

// The names of an open directory stream, which it closes.
int read_entries(DIR* d, std::vector<std::string>* names) {
  names->clear();
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  int err = errno;
  ::closedir(d);
  return err == 0 ? 0 : -err;
}

void sleep_ms(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

class PosixEnv final : public Env {
 public:
  int open_read(const std::string& path) override { return open_file(path, O_RDONLY); }
  int open_update(const std::string& path) override { return open_file(path, O_RDWR); }
  int open_write(const std::string& path, WriteMode mode) override {
    int start = mode == WriteMode::kAppend ? O_APPEND : O_TRUNC;
    return open_file(path, O_WRONLY | O_CREAT | O_NOFOLLOW | start, 0666);
  }
  int create_temporary(const std::string& path) override {
    return make_temporary(AT_FDCWD, absolute(path), 0666);
  }
  int open_directory(const std::string& path) override {
    return open_file(path, O_RDONLY | O_DIRECTORY);
  }
  int open_lock_file(const std::string& path, bool* made) override {
    // An existing file is opened without O_CREAT: in a sticky directory the host may
    // refuse O_CREAT on another user's file.
    *made = false;
    for (;;) {
      int fd = open_file(path, O_RDWR | O_NOFOLLOW);
      if (fd != -ENOENT) return fd;
      fd = open_file(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      *made = fd >= 0;
      if (fd != -EEXIST) return fd;
    }
  }
  int open_read_in(int dir, const std::string& name) override {
    return open_without_waiting(dir, name, O_RDONLY);
  }
  int open_update_in(int dir, const std::string& name) override {
    return open_without_waiting(dir, name, O_RDWR);
  }
  int open_directory_in(int dir, const std::string& name) override {
    return open_at(dir, name, O_RDONLY | O_DIRECTORY);
  }
  int make_directory_in(int dir, const std::string& name, unsigned mode) override {
    return ::mkdirat(dir, name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : fail();
  }
  int remove_directory_in(int dir, const std::string& name) override {
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : fail();
  }
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override {
    return ::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0 ? 0 : fail();
  }
  int list_in(int dir, std::vector<std::string>* names) override {
    // The stream takes a descriptor of its own, read from the start.
    int own = retrying([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (own < 0) return own;
    DIR* d = ::fdopendir(own);
    if (d == nullptr) {
      int err = errno;
      ::close(own);
      return -err;
    }
    return read_entries(d, names);
  }
  int create_temporary_in(int dir, const std::string& name, unsigned mode) override {
    return make_temporary(dir, name, static_cast<mode_t>(mode));
  }
  int stat_in(int dir, const std::string& name, FileInfo* info) override {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail();
    fill(st, info);
    return 0;
  }
  int rename_in(int dir, const std::string& from, const std::string& to) override {
    if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return fail();
    forget_temporary(dir, from);
    return 0;
  }
  int remove_in(int dir, const std::string& name) override {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return fail();
    forget_temporary(dir, name);
    return 0;
  }
  std::string directory_path(int dir) override {
    // Linux tells where an open directory lies through /proc; without it, nothing.
    std::string link = "/proc/self/fd/" + std::to_string(dir);
    char buf[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/') return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
  }
  long read(int fd, void* buf, std::size_t n) override {
    return retrying([&] { return static_cast<long>(::read(fd, buf, n)); });
  }
  long write(int fd, const void* buf, std::size_t n) override {
    return retrying([&] { return static_cast<long>(::write(fd, buf, n)); });
  }
  int sync(int fd) override { return retrying([&] { return ::fsync(fd); }); }
  int close(int fd) override {
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return fail();
  }
  int lock(int fd, LockMode mode, int wait_ms) override {
    struct flock range {};
    range.l_type = mode == LockMode::kExclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;  // l_start and l_len 0: the whole file
    if (wait_ms == kWaitForever) return retrying([&] { return ::fcntl(fd, F_OFD_SETLKW, &range); });
    const long deadline = now_ms() + wait_ms;
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return fail();
      long left = deadline - now_ms();
      if (left <= 0) return -EAGAIN;
      sleep_ms(left < 10 ? left : 10);
    }
  }
  int stat(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail();
    fill(st, info);
    return 0;
  }
  int fstat(int fd, FileInfo* info) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail();
    fill(st, info);
    return 0;
  }
  int set_mode(int fd, unsigned mode) override {
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : fail();
  }
  int set_owner(int fd, unsigned uid, unsigned gid) override {
    // kSameOwner is -1 as uid_t and gid_t: fchown's own "unchanged".
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ? 0 : fail();
  }
  int may_write(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : fail();
  }
  int rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail();
    forget_temporary(AT_FDCWD, absolute(from));
    return 0;
  }
  int make_link(const std::string& existing, const std::string& path) override {
    return ::link(existing.c_str(), path.c_str()) == 0 ? 0 : fail();
  }
  int make_directory(const std::string& path, unsigned mode) override {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : fail();
  }
  int remove_file(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return fail();
    forget_temporary(AT_FDCWD, absolute(path));
    return 0;
  }
  int remove_directory(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? 0 : fail();
  }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail();
    return read_entries(d, names);
  }
  std::string getenv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    return v == nullptr ? std::string() : std::string(v);
  }
  std::string cwd() override { return real_path("."); }
  std::string real_path(const std::string& path) override {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return std::string();
    return std::string(buf);
  }
  int pid() override { return static_cast<int>(::getpid()); }
};

}  // namespace

Env& host_env() {
  static PosixEnv env;
  return env;
}

}  // namespace qz
