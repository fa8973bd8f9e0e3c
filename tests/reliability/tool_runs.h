// Running the three tools for the reliability tests: in process over a file layer
// that fails a chosen call and notes what the run did (run_tool), and as programs
// started in the background, to be waited for or killed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/platform/fault_env.h"
#include "lib/platform/memory_env.h"
#include "lib/tool/journal.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/tool_run.h"

namespace qz::test {

// The host, with drive C at root. It fails the n-th counted call as FaultEnv does and
// notes which call that was; the run journal's own calls are not counted (they have
// tests of their own). With `durable` false, syncs do nothing.
class ProbeEnv : public ProductEnv {
 public:
  explicit ProbeEnv(const std::string& root, bool durable = true);

  struct Call {
    Op op = Op::kOpen;
    std::string path;       // the file or directory the call worked on, from the root
    std::size_t nth = 0;    // reads: the how-manieth read since the file was opened
    std::size_t opens = 0;  // how many times the path had been opened, this call included
    bool after_change = false;  // some file outside the journal had been renamed into place
  };
  const std::optional<Call>& failed_call() const { return failed_call_; }

  int sync(int fd) override;

 private:
  void note(const CallInfo& call);

  bool durable_;
  std::map<int, std::size_t> reads_;  // reads of each open descriptor
  std::map<std::string, std::size_t> opens_;
  std::optional<Call> failed_call_;
  bool changed_ = false;
};

// The host with drive C at root. Without hard links (`links` false) it refuses every
// link with EPERM, as FAT does.
class RootEnv : private DriveHolder, public EnvWrapper {
 public:
  explicit RootEnv(const std::string& root, bool links = true);
  int make_link(const std::string& existing, const std::string& path) override;
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override;

 private:
  bool links_;
};

// Any Env, refusing every hard link with EPERM as FAT does.
class NoLinksEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  int make_link(const std::string&, const std::string&) override { return -EPERM; }
  int make_link_in(int, const std::string&, int, const std::string&) override { return -EPERM; }
};

// Runs the tool in a child process over a RootEnv of root that ends it, as a kill would,
// right before its n-th call that changes the disk (Effect::kChanges in the table of
// calls: a create, a write, sync, rename, removal, link, new directory, mode or owner,
// in a held directory too). false when the run ended before that.
bool killed_run(Tool tool, const std::string& root, const std::vector<std::string>& args,
                std::size_t n, bool links = true);

// Runs the tool over memory, its durability tracked from the start, and cuts the power
// right before the run's n-th call that changes the disk, or right after the run when
// it makes n - 1 of them; without hard links (`links` false) as RootEnv. false when
// the run makes fewer calls than that.
bool power_cut_run(Tool tool, MemoryEnv& memory, const std::vector<std::string>& args,
                   std::size_t n, bool links = true);

// A way the disk of a MemoryEnv whose power was cut may come back: what it loses.
struct PowerLoss {
  MemoryEnv::Lost lost = MemoryEnv::Lost::kNothing;
  std::size_t directory = 0;
  std::string entry;
  std::string name;  // "all unsynced lost", "entries of /p/QZSYS lost", ...
};
// Every way for the cut of memory: nothing lost (as a kill), all lost, the files'
// bytes lost, and for each directory with changes not yet durable, its entries alone
// lost, its entries alone kept, and each of its changed entries alone lost.
std::vector<PowerLoss> power_losses(const MemoryEnv& memory);

// What the journal of the product below dir says now.
journal_summary summary_of(const TempDir& dir);

// Starts a program in the background in cwd with drive C at root; its output goes
// nowhere. With a gate (the two ends of a pipe) it begins only once the caller closes
// the write end, so that many programs can be let go at once. The process id.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& root,
                    const int* gate = nullptr);
// Waits for it: the exit status, 128 + signal, or -1 when it had not ended after
// `seconds` (it is then killed).
int await_program(pid_t pid, int seconds = 60);

}  // namespace qz::test
