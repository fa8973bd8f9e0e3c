// Env on POSIX system calls, and the removal of temporary files when a signal ends
// the run.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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
}

// The temporary files of the process, as git's tempfile keeps them: a fixed table that
// a signal handler can walk without allocating or locking. A slot is free (0), being
// filled or emptied (1), or names a live temporary file (2).
constexpr int kTemporarySlots = 32;
struct TemporarySlot {
  std::atomic<int> state{0};
  char path[PATH_MAX] = {};
};
TemporarySlot temporaries[kTemporarySlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The signals that end a run and after which nothing else would remove the files.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
struct sigaction earlier_actions[NSIG];

// Async-signal-safe: unlink(2), sigaction(2) and raise(3) only, errno kept.
void remove_temporaries_and_end(int signo) {
  int saved = errno;
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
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
void note_temporary(const std::string& path) {
  std::string full = absolute(path);
  if (full.size() >= PATH_MAX) return;
  arm_signal_handlers();
  for (TemporarySlot& slot : temporaries) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    std::memcpy(slot.path, full.c_str(), full.size() + 1);
    slot.state.store(2, std::memory_order_release);
    return;
  }
}

void forget_temporary(const std::string& path) {
  std::string full = absolute(path);
  for (TemporarySlot& slot : temporaries) {
    int expected = 2;
    if (slot.state.load(std::memory_order_acquire) != 2 || full != slot.path) continue;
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

class PosixEnv final : public Env {
 public:
  int open_read(const std::string& path) override { return open_file(path, O_RDONLY); }
  int open_update(const std::string& path) override { return open_file(path, O_RDWR); }
  int open_write(const std::string& path, WriteMode mode) override {
    int start = mode == WriteMode::kAppend ? O_APPEND : O_TRUNC;
    return open_file(path, O_WRONLY | O_CREAT | start, 0666);
  }
  int create_temporary(const std::string& path) override {
    note_temporary(path);
    int fd = open_file(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    // Someone else's file of that name is not ours to remove.
    if (fd < 0) forget_temporary(path);
    return fd;
  }
  int open_directory(const std::string& path) override {
    return open_file(path, O_RDONLY | O_DIRECTORY);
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
  int lock(int fd, LockMode mode) override {
    int how = mode == LockMode::kExclusive ? LOCK_EX : LOCK_SH;
    return retrying([&] { return ::flock(fd, how); });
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
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0 ? 0 : fail();
  }
  int may_write(const std::string& path) override {
    return ::access(path.c_str(), W_OK) == 0 ? 0 : fail();
  }
  int rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail();
    forget_temporary(from);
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
    forget_temporary(path);
    return 0;
  }
  int remove_directory(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? 0 : fail();
  }
  int list(const std::string& dir, std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return fail();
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
