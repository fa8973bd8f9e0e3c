// Running the three tools for the reliability tests: in process over a file layer
// that fails a chosen call and notes what the run did, and as programs started in the
// background, to be waited for or killed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {

enum class Tool { kInstall, kRemove, kDelete };

// Holds the drive map, so that it exists before the FaultEnv that forwards to it.
struct DriveHolder {
  DriveEnv drives;
};

// The host, with drive C at root. It fails the n-th counted call as FaultEnv does and
// notes which call that was. With `durable` false, syncs do nothing (for runs whose
// results are only compared).
class ProbeEnv : private DriveHolder, public FaultEnv {
 public:
  explicit ProbeEnv(const std::string& root, bool durable = true);

  struct Call {
    Op op = Op::kOpen;
    std::string path;       // the file or directory the call worked on, from the root
    std::size_t nth = 0;    // reads: the how-manieth read since the file was opened
    std::size_t opens = 0;  // how many times the path had been opened, this call included
  };
  const std::optional<Call>& failed_call() const { return failed_call_; }

  int open(const std::string& path, int flags, unsigned mode) override;
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;

 private:
  void note(Op op, const std::string& path, bool was_failed, std::size_t nth = 0);

  bool durable_;
  std::map<int, std::string> paths_;  // open descriptors
  std::map<int, std::size_t> reads_;
  std::map<std::string, std::size_t> opens_;
  std::optional<Call> failed_call_;
};

struct ToolRun {
  int status = -1;
  std::string out;
};

// The tool's main in process, with its own Dos over env; delete runs in cwd.
ToolRun run_tool(Tool tool, Env& env, std::vector<std::string> args, const std::string& cwd = "");

// The built program of tool.
std::string program_of(Tool tool);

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
