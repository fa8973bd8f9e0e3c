/*
 * Runs the tools under environments that watch their calls, end them midway or keep them to one
 * product directory, so that tests can look at what an interrupted run leaves behind. Two kinds of
 * interruption count the calls that change the disk and strike right before the n-th: one ends a
 * forked child, the other cuts the power of an in-memory file system. Both report whether the
 * interruption took place, so a caller can raise n from 1 until the answer is false. The rest
 * lists what a power cut may lose, reads the journal's summary and starts and awaits real
 * programs.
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
  on_each_call([this](const CallInfo& c) {
    note(c);
    // Zero adds no failure: the probe only looks on.
    return 0;
  });
}

namespace {

// Paths of the working directory ("./X") as paths from the root, so that they can be
// compared after the run.
std::string absolute(const std::string& path) {
  std::string p = std::filesystem::absolute(path).lexically_normal().string();
  // The root "/" keeps its slash; any other path drops a trailing one, so that "/p/X/" and "/p/X"
  // compare equal.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// Opens are counted by path, reads by descriptor. The counts are raised before the failure is
// recorded, so they include the failing call: if the third read of a descriptor fails, the call is
// kept with 3. A later failure replaces an earlier one.
void ProbeEnv::note(const CallInfo& c) {
  const std::string where = absolute(c.path);
  std::size_t nth = 0;
  if (c.op == Op::kOpen) ++opens_[where];
  if (c.op == Op::kRead) nth = ++reads_[c.fd];
  // Descriptor numbers are reused, so the next file under this number must start again from one.
  if (c.op == Op::kClose) reads_.erase(c.fd);
  if (c.failed) {
    failed_call_ = ProbeEnv::Call{c.op, where, nth, c.op == Op::kOpen ? opens_[where] : 0, changed_};
  } else if (c.op == Op::kRename && !in_folder(where, kJournalFolder)) {
    // Set only by a rename that did not fail and lies outside the journal folder; a failure
    // recorded earlier keeps the value from before it.
    changed_ = true;
  }
}

// Without durability a sync reports success and does nothing, so bytes already written stay
// visible to other readers but are not forced to the disk.
int ProbeEnv::sync(int fd) { return durable_ ? ProductEnv::sync(fd) : 0; }

// As an Env: EnvWrapper's copy constructor would take the drive map's own target.
RootEnv::RootEnv(const std::string& root, bool links)
    : EnvWrapper(static_cast<Env&>(drives)), links_(links) {
  drives.set_drive('C', root);
}

int RootEnv::make_link(const std::string& existing, const std::string& path) {
  // EPERM is what link() gives on a file system that has no hard links.
  return links_ ? EnvWrapper::make_link(existing, path) : -EPERM;
}

int RootEnv::make_link_in(int from_dir, const std::string& from, int to_dir,
                          const std::string& to) {
  return links_ ? EnvWrapper::make_link_in(from_dir, from, to_dir, to) : -EPERM;
}

namespace {

constexpr int kKilled = 77;  // the exit status of a run ended by CrashEnv

// Ends the process right before its n-th call that changes what the disk holds.
class CrashEnv : public FaultEnv {
 public:
  CrashEnv(Env& target, std::size_t n) : FaultEnv(target) {
    on_each_call([n, calls = std::size_t{0}](const CallInfo& c) mutable {
      // _exit runs no destructors and flushes no stdio buffers, so the tool cannot tidy up and its
      // temporary files stay. What earlier calls wrote remains, since the kernel outlives the
      // process.
      if (c.changes() && ++calls == n) _exit(kKilled);
      return 0;
    });
  }
};

}  // namespace

bool killed_run(Tool tool, const std::string& root, const std::vector<std::string>& args,
                std::size_t n, bool links) {
  // Output still buffered here would be copied into the child and could appear twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    RootEnv host(root, links);
    CrashEnv env(host, n);
    run_tool(tool, env, args);
    // The child must not return into the test runner. Status 0 tells a run that finished before
    // its n-th change from a killed one: with five changes, n = 5 gives true and n = 6 false.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

namespace {

// Cuts the power of a MemoryEnv right before the n-th call that changes the disk.
class PowerCutEnv : public EnvWrapper {
 public:
  PowerCutEnv(Env& target, MemoryEnv& memory, std::size_t n)
      : EnvWrapper(target), memory_(memory), n_(n) {}
  std::size_t calls() const { return calls_; }

  int open_write(const std::string& path, WriteMode mode) override {
    step();
    return EnvWrapper::open_write(path, mode);
  }
  int create_temporary(const std::string& path) override {
    step();
    return EnvWrapper::create_temporary(path);
  }
  int open_lock_file(const std::string& path, bool* made) override {
    step();
    return EnvWrapper::open_lock_file(path, made);
  }
  int create_temporary_in(int dir, const std::string& name, unsigned mode) override {
    step();
    return EnvWrapper::create_temporary_in(dir, name, mode);
  }
  int rename_in(int dir, const std::string& from, const std::string& to) override {
    step();
    return EnvWrapper::rename_in(dir, from, to);
  }
  int remove_in(int dir, const std::string& name) override {
    step();
    return EnvWrapper::remove_in(dir, name);
  }
  long write(int fd, const void* buf, std::size_t n) override {
    step();
    return EnvWrapper::write(fd, buf, n);
  }
  int sync(int fd) override {
    step();
    return EnvWrapper::sync(fd);
  }
  int set_mode(int fd, unsigned mode) override {
    step();
    return EnvWrapper::set_mode(fd, mode);
  }
  int set_owner(int fd, unsigned uid, unsigned gid) override {
    step();
    return EnvWrapper::set_owner(fd, uid, gid);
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
  // Folders and links made and removed through a held directory, as the journal does.
  int make_directory_in(int dir, const std::string& name, unsigned mode) override {
    step();
    return EnvWrapper::make_directory_in(dir, name, mode);
  }
  int remove_directory_in(int dir, const std::string& name) override {
    step();
    return EnvWrapper::remove_directory_in(dir, name);
  }
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override {
    step();
    return EnvWrapper::make_link_in(from_dir, from, to_dir, to);
  }

 private:
  void step() {
    // The count starts at one, so n = 1 cuts before anything has changed. The call itself is still
    // passed on, to a memory whose power is already off.
    if (++calls_ == n_) memory_.cut_power();
  }
  MemoryEnv& memory_;
  std::size_t n_;
  std::size_t calls_ = 0;
};

}  // namespace

bool power_cut_run(Tool tool, MemoryEnv& memory, const std::vector<std::string>& args,
                   std::size_t n, bool links) {
  memory.track_durability();
  NoLinksEnv no_links(memory);
  // The cast gives both branches the common type Env, as the two classes do not convert to each
  // other.
  PowerCutEnv env(links ? static_cast<Env&>(memory) : no_links, memory, n);
  run_tool(tool, env, args);
  // Covers a cut after the last change. In a run of five changing calls, n = 1 to 5 cut before a
  // call, n = 6 cuts here and n = 7 returns false.
  if (!memory.power_cut() && env.calls() + 1 == n) memory.cut_power();
  return memory.power_cut();
}

// Three outcomes are always listed; each unsynced directory adds two, and each of its entries one
// more. Two directories with one and two entries give 3 + 4 + 3 = 10. Directories are named by
// their index in this list, so the outcomes fit only the state of memory they were made from.
std::vector<PowerLoss> power_losses(const MemoryEnv& memory) {
  using Lost = MemoryEnv::Lost;
  std::vector<PowerLoss> out = {{Lost::kNothing, 0, "", "nothing lost"},
                                {Lost::kAll, 0, "", "all unsynced lost"},
                                {Lost::kData, 0, "", "unsynced bytes lost"}};
  const std::vector<std::string> dirs = memory.unsynced_directories();
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    out.push_back({Lost::kOneDirectory, i, "", "the unsynced entries of " + dirs[i] + " lost"});
    out.push_back(
        {Lost::kAllButOneDirectory, i, "", "all unsynced lost but the entries of " + dirs[i]});
    for (const std::string& entry : memory.unsynced_entries(i)) {
      out.push_back({Lost::kOneEntry, i, entry, "the unsynced entry " + dirs[i] + "/" + entry + " lost"});
    }
  }
  return out;
}

journal_summary summary_of(const TempDir& dir) {
  RootEnv host(dir.path());
  Dos dos(host);
  return read_journal_summary(dos, 'C');
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& root, const int* gate) {
  std::map<std::string, std::string> drives;  // drive C alone, at root
  for (char letter = 'A'; letter <= 'Z'; ++letter) drives[std::string("QZ_DRIVE_") + letter] = "";
  // Must follow the loop, which blanks C along with the other letters.
  drives["QZ_DRIVE_C"] = root;
  return spawn_program(program, args, cwd, drives, -1, -1, gate);
}

int await_program(pid_t pid, int seconds) {
  const timespec pause{0, 2'000'000};
  // Each pause is 2 ms, so 500 polls make up at least a second; the wait may last longer, as
  // nanosleep can oversleep.
  for (long waited = 0; waited < seconds * 500L; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // A program ended by a signal gives 128 plus its number, as in a shell: SIGABRT, 6, gives
      // 134. That leaves -1 to mean a timeout.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  // Collects the killed child, so that no zombie is left and it has ended before the caller looks
  // at its files.
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace qz::test
