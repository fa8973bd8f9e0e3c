#include "tests/reliability/tool_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "delete/delete_tool.h"
#include "lib/platform/dos.h"
#include "install/install_tool.h"
#include "remove/remove_tool.h"


namespace qz::test {

ProbeEnv::ProbeEnv(const std::string& root, bool durable) : FaultEnv(drives), durable_(durable) {
  drives.set_drive('C', root);
}

namespace {

// Paths of the working directory ("./X") as paths from the root, so that they can be
// compared after the run.
std::string absolute(const std::string& path) {
  std::string p = std::filesystem::absolute(path).lexically_normal().string();
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

void ProbeEnv::note(Op op, const std::string& path, bool was_failed, std::size_t nth) {
  if (was_failed || !failed()) return;
  std::size_t opens = op == Op::kOpen ? opens_[path] : 0;
  failed_call_ = Call{op, path, nth, opens};
}

int ProbeEnv::open(const std::string& path, int flags, unsigned mode) {
  bool was = failed();
  std::string where = absolute(path);
  ++opens_[where];
  int fd = FaultEnv::open(path, flags, mode);
  note(Op::kOpen, where, was);
  if (fd >= 0) {
    paths_[fd] = where;
    reads_[fd] = 0;
  }
  return fd;
}

long ProbeEnv::read(int fd, void* buf, std::size_t n) {
  bool was = failed();
  std::size_t nth = ++reads_[fd];
  long r = FaultEnv::read(fd, buf, n);
  note(Op::kRead, paths_[fd], was, nth);
  return r;
}

long ProbeEnv::write(int fd, const void* buf, std::size_t n) {
  bool was = failed();
  long r = FaultEnv::write(fd, buf, n);
  note(Op::kWrite, paths_[fd], was);
  return r;
}

int ProbeEnv::sync(int fd) {
  if (!durable_) return 0;
  bool was = failed();
  int r = FaultEnv::sync(fd);
  note(Op::kSync, paths_[fd], was);
  return r;
}

int ProbeEnv::close(int fd) {
  paths_.erase(fd);
  reads_.erase(fd);
  return FaultEnv::close(fd);
}

int ProbeEnv::rename(const std::string& from, const std::string& to) {
  bool was = failed();
  int r = FaultEnv::rename(from, to);
  note(Op::kRename, absolute(from), was);
  return r;
}

ToolRun run_tool(Tool tool, Env& env, std::vector<std::string> args, const std::string& cwd) {
  static const char* const kNames[] = {"QZTBLINS", "QZTBLREM", "QZTBLDEL"};
  args.insert(args.begin(), kNames[static_cast<int>(tool)]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ToolRun r;
  {
    std::optional<CwdGuard> here;
    if (!cwd.empty()) here.emplace(cwd);
    Dos dos(env);  // goes, with its lock, before the next run
    switch (tool) {
      case Tool::kInstall:
        r.status = install_main(argc, argv.data(), dos, out);
        break;
      case Tool::kRemove:
        r.status = remove_main(argc, argv.data(), dos, out);
        break;
      case Tool::kDelete:
        r.status = delete_main(argc, argv.data(), dos, out);
        break;
    }
  }
  std::fclose(out);
  r.out.assign(buffer, size);
  std::free(buffer);
  return r;
}

std::string program_of(Tool tool) {
  switch (tool) {
    case Tool::kInstall:
      return QZTBLINS_PATH;
    case Tool::kRemove:
      return QZTBLREM_PATH;
    case Tool::kDelete:
      break;
  }
  return QZTBLDEL_PATH;
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& root, const int* gate) {
  std::map<std::string, std::string> drives;  // drive C alone, at root
  for (char letter = 'A'; letter <= 'Z'; ++letter) drives[std::string("QZ_DRIVE_") + letter] = "";
  drives["QZ_DRIVE_C"] = root;
  return spawn_program(program, args, cwd, drives, -1, -1, gate);
}

int await_program(pid_t pid, int seconds) {
  const timespec pause{0, 2'000'000};
  for (long waited = 0; waited < seconds * 500L; ++waited) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace qz::test
