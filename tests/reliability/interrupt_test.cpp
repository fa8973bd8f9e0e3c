// Runs ended by Ctrl-C or a termination signal while they replace a file: the signal
// reaches a child process inside its write of a temporary file (the file layer raises
// it there), the process ends by that signal, and no temporary file is left beside
// the tables, which hold their old bytes or their new ones. The clean-up keeps errno,
// hands the signal on to what the process did about it before, and leaves an ignored
// signal ignored.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/env.h"
#include "lib/platform/fault_env.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

bool is_temporary(const std::string& path) { return path.ends_with(".tmp"); }

// Runs body in a child process; its exit status, or 128 + the signal that ended it.
template <class Body>
int in_child(Body body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct InterruptCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  std::string cwd;  // below the root
  int signal;
  int write;  // the how-manieth write to a temporary file raises it
};
std::ostream& operator<<(std::ostream& os, const InterruptCase& c) { return os << c.name; }

class Interrupted : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, RunRemovesItsTemporaryFileAndEndsByTheSignal) {
  const InterruptCase& c = GetParam();
  Files before = mesh_files(mesh_of(5, c.tool == Tool::kInstall ? 4 : 5, 40));
  before["WORK/QZTABTAB.CPY"] = before[kTableOfTables];
  TempDir dir;
  put_files(dir, before);
  Files after;
  {
    TempDir free;
    put_files(free, before);
    ProductEnv env(free.path());
    ASSERT_EQ(run_tool(c.tool, env, c.args, free.at(c.cwd)).status, 0);
    after = free.snapshot();
  }
  int status = in_child([&] {
    ProductEnv env(dir.path());
    int writes = 0;
    env.on_call([&](Op op, const std::string& path) {
      if (op == Op::kWrite && is_temporary(path) && ++writes == c.write) raise(c.signal);
      return 0;
    });
    run_tool(c.tool, env, c.args, dir.at(c.cwd));
    return 0;
  });
  EXPECT_EQ(status, 128 + c.signal) << "the run was not ended by the signal";
  for (const auto& [path, bytes] : dir.snapshot()) {
    EXPECT_FALSE(is_temporary(path)) << path << " was left behind";
    if (is_temporary(path)) continue;
    ASSERT_EQ(before.count(path), 1u) << path;
    bool is_new = after.count(path) == 1 && after.at(path) == bytes;
    EXPECT_TRUE(bytes == before.at(path) || is_new) << path;
  }
}

const InterruptCase kCases[] = {
    {"install_terminated_writing_the_table_of_tables", Tool::kInstall, {"QE"}, ".", SIGTERM, 1},
    {"install_interrupted_writing_a_table", Tool::kInstall, {"QE"}, ".", SIGINT, 3},
    {"install_hung_up_writing_the_own_table", Tool::kInstall, {"QE"}, ".", SIGHUP, 6},
    {"remove_terminated_writing_a_table", Tool::kRemove, {"QB"}, ".", SIGTERM, 2},
    {"remove_quit_writing_a_table", Tool::kRemove, {"QB"}, ".", SIGQUIT, 4},
    {"delete_interrupted_writing_its_copy", Tool::kDelete, {"QB", "CPY"}, "WORK", SIGINT, 1},
};

INSTANTIATE_TEST_SUITE_P(Tools, Interrupted, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                           return info.param.name;
                         });

// The temporary file of the host layer itself, with a handler of the program's own:
// the file goes, the handler still runs, and the interrupted code finds errno as it
// left it.
TEST(Interrupt, KeepsErrnoAndHandsTheSignalOn) {
  TempDir dir;
  const std::string temp = dir.at(".T.tmp");
  static volatile sig_atomic_t handled = 0;
  int status = in_child([&] {
    struct sigaction own {};
    own.sa_handler = [](int) { handled = 1; };
    sigemptyset(&own.sa_mask);
    sigaction(SIGTERM, &own, nullptr);
    int fd = host_env().create_temporary(temp);
    if (fd < 0) return 10;
    errno = EDOM;
    raise(SIGTERM);
    if (errno != EDOM) return 11;
    if (handled != 1) return 12;
    if (access(temp.c_str(), F_OK) == 0) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0) << "10: not created, 11: errno changed, 12: own handler not run, "
                          "13: temporary file left";
}

// A run started with the signal ignored (nohup) goes on past it, with its files.
TEST(Interrupt, AnIgnoredSignalStaysIgnored) {
  TempDir dir;
  const std::string temp = dir.at(".T.tmp");
  int status = in_child([&] {
    signal(SIGHUP, SIG_IGN);
    int fd = host_env().create_temporary(temp);
    if (fd < 0) return 10;
    raise(SIGHUP);
    return access(temp.c_str(), F_OK) == 0 ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
}

// Once renamed into place, the file is no longer temporary: a later signal leaves it.
TEST(Interrupt, ARenamedFileStays) {
  TempDir dir;
  const std::string temp = dir.at(".T.tmp");
  const std::string kept = dir.at("T");
  int status = in_child([&] {
    Env& env = host_env();
    int fd = env.create_temporary(temp);
    if (fd < 0 || env.rename(temp, kept) != 0) return 10;
    raise(SIGTERM);
    return 0;
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(dir.exists("T"));
}

}  // namespace
}  // namespace qz::test
