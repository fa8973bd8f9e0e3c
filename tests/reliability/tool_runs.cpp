/*
 * Runs the tools under controlled failures and interruptions. ProbeEnv passes calls on to a
 * fault-injecting layer and keeps per-descriptor paths and counters, from which it describes the
 * one call that failed. killed_run instead forks a child whose calls go through CrashEnv to
 * RootEnv and stops it at a chosen disk change; summary_of can then read the journal left behind.
 * start_program and await_program handle tools run as separate processes and belong together,
 * since the second also reaps the child.
 */
#include "tests/reliability/tool_runs.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/platform/dos.h"


namespace qz::test {

ProbeEnv::ProbeEnv(const std::string& root, bool durable) : ProductEnv(root), durable_(durable) {
  count_only(outside_journal());
}

namespace {

// Paths of the working directory ("./X") as paths from the root, so that they can be
// compared after the run.
std::string absolute(const std::string& path) {
  // A relative path is resolved against the working directory of the moment, so this has to happen
  // during the call. With /p as that directory, "./WORK/" becomes "/p/WORK"; the root itself keeps
  // its slash.
  std::string p = std::filesystem::absolute(path).lexically_normal().string();
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// Each wrapper reads failed() before its call and passes it in as was_failed. Only the call during
// which failed() turns true is recorded; earlier and later ones return at once.
void ProbeEnv::note(Op op, const std::string& path, bool was_failed, std::size_t nth) {
  if (was_failed || !failed()) return;
  std::size_t opens = op == Op::kOpen ? opens_[path] : 0;
  failed_call_ = Call{op, path, nth, opens, changed_};
}

template <class Open>
int ProbeEnv::noted_open(const std::string& path, Open open) {
  bool was = failed();
  std::string where = absolute(path);
  // Counted before the call, so an open that fails includes itself: if the second open of a path
  // fails, opens is 2.
  ++opens_[where];
  int fd = open();
  note(Op::kOpen, where, was);
  if (fd >= 0) {
    paths_[fd] = where;
    // The system reuses descriptor numbers, so the read count has to start afresh for each file
    // opened.
    reads_[fd] = 0;
  }
  return fd;
}

int ProbeEnv::open_read(const std::string& path) {
  return noted_open(path, [&] { return ProductEnv::open_read(path); });
}
int ProbeEnv::open_update(const std::string& path) {
  return noted_open(path, [&] { return ProductEnv::open_update(path); });
}
int ProbeEnv::open_write(const std::string& path, WriteMode mode) {
  return noted_open(path, [&] { return ProductEnv::open_write(path, mode); });
}
int ProbeEnv::create_temporary(const std::string& path) {
  return noted_open(path, [&] { return ProductEnv::create_temporary(path); });
}
int ProbeEnv::open_directory(const std::string& path) {
  return noted_open(path, [&] { return ProductEnv::open_directory(path); });
}
int ProbeEnv::open_lock_file(const std::string& path, bool* made) {
  return noted_open(path, [&] { return ProductEnv::open_lock_file(path, made); });
}
int ProbeEnv::open_read_in(int dir, const std::string& name) {
  // dir must have been opened through this object, or paths_ has no path for it. The joined path
  // is the same key that an open by full path uses, so opens_ counts both kinds together.
  return noted_open(paths_[dir] + "/" + name, [&] { return ProductEnv::open_read_in(dir, name); });
}
int ProbeEnv::open_update_in(int dir, const std::string& name) {
  return noted_open(paths_[dir] + "/" + name,
                    [&] { return ProductEnv::open_update_in(dir, name); });
}
int ProbeEnv::create_temporary_in(int dir, const std::string& name, unsigned mode) {
  return noted_open(paths_[dir] + "/" + name,
                    [&] { return ProductEnv::create_temporary_in(dir, name, mode); });
}

long ProbeEnv::read(int fd, void* buf, std::size_t n) {
  bool was = failed();
  std::size_t nth = ++reads_[fd];
  long r = ProductEnv::read(fd, buf, n);
  note(Op::kRead, paths_[fd], was, nth);
  return r;
}

long ProbeEnv::write(int fd, const void* buf, std::size_t n) {
  bool was = failed();
  long r = ProductEnv::write(fd, buf, n);
  note(Op::kWrite, paths_[fd], was);
  return r;
}

int ProbeEnv::sync(int fd) {
  // Returning here keeps the sync from the layer below, so it is neither counted nor chosen to
  // fail.
  if (!durable_) return 0;
  bool was = failed();
  int r = ProductEnv::sync(fd);
  note(Op::kSync, paths_[fd], was);
  return r;
}

int ProbeEnv::close(int fd) {
  paths_.erase(fd);
  reads_.erase(fd);
  return ProductEnv::close(fd);
}

int ProbeEnv::rename(const std::string& from, const std::string& to) {
  bool was = failed();
  int r = ProductEnv::rename(from, to);
  note(Op::kRename, absolute(from), was);
  // Set after note, so that after_change tells of renames before the failing call and not of that
  // call itself. A failed rename, or one into the journal folder, does not count as a change.
  if (r == 0 && !in_folder(to, kJournalFolder)) changed_ = true;
  return r;
}

int ProbeEnv::rename_in(int dir, const std::string& from, const std::string& to) {
  bool was = failed();
  int r = ProductEnv::rename_in(dir, from, to);
  note(Op::kRename, paths_[dir] + "/" + from, was);
  if (r == 0 && !in_folder(paths_[dir] + "/" + to, kJournalFolder)) changed_ = true;
  return r;
}

// As an Env: EnvWrapper's copy constructor would take the drive map's own target.
RootEnv::RootEnv(const std::string& root, bool links)
    : EnvWrapper(static_cast<Env&>(drives)), links_(links) {
  // DriveHolder is the first base, so drives already exists when EnvWrapper is given it as its
  // target.
  drives.set_drive('C', root);
}

int RootEnv::make_link(const std::string& existing, const std::string& path) {
  // Failure is returned as a negative error number, and the host is not asked at all.
  return links_ ? EnvWrapper::make_link(existing, path) : -EPERM;
}

namespace {

constexpr int kKilled = 77;  // the exit status of a run ended by CrashEnv

// Ends the process right before its n-th call that changes what the disk holds.
class CrashEnv : public EnvWrapper {
 public:
  CrashEnv(Env& target, std::size_t n) : EnvWrapper(target), n_(n) {}

  int open_write(const std::string& path, WriteMode mode) override {
    step();
    return EnvWrapper::open_write(path, mode);
  }
  int create_temporary(const std::string& path) override {
    step();
    return EnvWrapper::create_temporary(path);
  }
  long write(int fd, const void* buf, std::size_t n) override {
    step();
    return EnvWrapper::write(fd, buf, n);
  }
  int sync(int fd) override {
    step();
    return EnvWrapper::sync(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    step();
    return EnvWrapper::rename(from, to);
  }
  int remove_file(const std::string& path) override {
    step();
    return EnvWrapper::remove_file(path);
  }
  int make_link(const std::string& existing, const std::string& path) override {
    step();
    return EnvWrapper::make_link(existing, path);
  }
  int make_directory(const std::string& path, unsigned mode) override {
    step();
    return EnvWrapper::make_directory(path, mode);
  }
  int remove_directory(const std::string& path) override {
    step();
    return EnvWrapper::remove_directory(path);
  }

 private:
  void step() {
    // The count goes up before the call is passed on: with n = 3 two changes are made and the
    // third is not. _exit runs no destructors and flushes no buffers, so nothing is tidied up,
    // just as after a kill.
    if (++calls_ == n_) _exit(kKilled);
  }
  std::size_t n_;
  std::size_t calls_ = 0;
};

}  // namespace

bool killed_run(Tool tool, const std::string& root, const std::vector<std::string>& args,
                std::size_t n, bool links) {
  // The child inherits the stdio buffers; emptying them first keeps pending output from being
  // printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    RootEnv host(root, links);
    CrashEnv env(host, n);
    run_tool(tool, env, args);
    // Keeps the child from returning into the test program. The tool's own status is dropped, so
    // the result says only whether the n-th change was reached.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

journal_summary summary_of(const TempDir& dir) {
  RootEnv host(dir.path());
  Dos dos(host);
  return read_journal_summary(dos, 'C');
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& root, const int* gate) {
  std::map<std::string, std::string> drives;  // drive C alone, at root
  // Every letter is set, so that a drive variable in the caller's environment cannot reach the
  // program; C is filled in afterwards.
  for (char letter = 'A'; letter <= 'Z'; ++letter) drives[std::string("QZ_DRIVE_") + letter] = "";
  drives["QZ_DRIVE_C"] = root;
  return spawn_program(program, args, cwd, drives, -1, -1, gate);
}

int await_program(pid_t pid, int seconds) {
  const timespec pause{0, 2'000'000};
  // One pause is 2 ms, so 500 polls make at least a second, and the default of 60 seconds gives
  // 30000 polls. A program ended by signal 9 yields 137.
  for (long waited = 0; waited < seconds * 500L; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  // Waits without WNOHANG, so the killed child is reaped and does not remain as a zombie.
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace qz::test
