/*
 * TempDir owns a fresh directory tree and gives tests two views of it: snapshot holds file
 * contents without journals and lock files, entries holds everything with modes and link targets.
 * run_program builds on spawn_program: it supplies unlinked temporary files for the output, waits
 * for the child and then reads them back. Failures to read or write a file are reported as test
 * failures rather than thrown, so a test carries on after them.
 */
#include "tests/support/product_dir.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/platform/directory_lock.h"
#include "lib/platform/env.h"

extern char** environ;

namespace qz::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "qztest.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so templ holds the real path only after this call.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only directories made by a test must not keep their contents.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); ++it) {
    // The iterator opens a directory only when it advances, so rights added here are in place
    // before the descent and before remove_all.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const Bytes& bytes) const {
  fs::path p = at(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot write " << p;
}

void TempDir::write_text(const std::string& relative, const std::string& text) const {
  write(relative, Bytes(text.begin(), text.end()));
}

Bytes TempDir::read(const std::string& relative) const {
  std::ifstream f(at(relative), std::ios::binary);
  // ADD_FAILURE does not stop the test, so the caller goes on with empty bytes.
  if (!f) {
    ADD_FAILURE() << "cannot read " << at(relative);
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TempDir::read_text(const std::string& relative) const {
  Bytes b = read(relative);
  return std::string(b.begin(), b.end());
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(at(relative)); }

void TempDir::chmod(const std::string& relative, unsigned mode) const {
  ::chmod(at(relative).c_str(), mode);
}

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(at(relative)); }

std::map<std::string, Bytes> TempDir::snapshot() const {
  std::map<std::string, Bytes> files;
  for (auto it = fs::recursive_directory_iterator(path_); it != fs::end(it); ++it) {
    const fs::directory_entry& e = *it;
    if (e.is_directory() && e.path().filename() == kJournalFolder) {
      // The iterator would enter the folder on its next step; this skips its contents, at whatever
      // depth the folder lies.
      it.disable_recursion_pending();
    } else if (e.is_regular_file() && e.path().filename() != kLockFileName) {
      std::string rel = fs::relative(e.path(), path_).string();
      files[rel] = read(rel);
    }
  }
  return files;
}

std::map<std::string, std::string> TempDir::entries() const {
  std::map<std::string, std::string> out;
  // The empty string stands for the root, which keeps the keys relative: "QZSYS" comes from the
  // root, and "QZSYS/x" from the later listing of "QZSYS".
  std::vector<std::string> todo{""};  // folders to list, by their path from the root
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    for (const auto& e : fs::directory_iterator(dir.empty() ? path_ : at(dir))) {
      std::string rel = dir.empty() ? e.path().filename().string() : dir + "/" + e.path().filename().string();
      struct stat st;
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      std::string mode = std::to_string(st.st_mode & 07777);
      // lstat describes the link itself, so a link to a directory is noted here and never queued.
      // That also keeps a link cycle from making the walk endless.
      if (S_ISLNK(st.st_mode)) {
        out[rel] = "link " + fs::read_symlink(e.path()).string();
      } else if (S_ISDIR(st.st_mode)) {
        out[rel] = "dir " + mode;
        todo.push_back(rel);
      } else {
        Bytes b = read(rel);
        out[rel] = "file " + mode + " " + std::string(b.begin(), b.end());
      }
    }
  }
  return out;
}

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read error ends the loop just as end of file does, and what was read so far is returned.
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env,
                    int out_fd, int err_fd, const int* gate) {
  // The map gives each variable one value, so an entry of env replaces the inherited one. All
  // strings and pointer arrays are built before the fork, which leaves the child little more than
  // system calls to make.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) vars.erase(k);
    else vars[k] = v;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into env_strings, so that vector must be complete by now: growing it later could
  // move the strings. The same holds for argv and argv_strings.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int null = host_env().open_update("/dev/null");
  pid_t pid = fork();
  if (pid == 0) {
    char byte;
    // The child closes its own copy of the write end first, or its read would never see end of
    // file. A result of 0 means that the last write end was closed; a byte or an error ends the
    // child with 125.
    if (gate != nullptr && (::close(gate[1]) != 0 || ::read(gate[0], &byte, 1) != 0)) _exit(125);
    if (null < 0) _exit(124);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(err_fd >= 0 ? err_fd : null, 2);
    // The program holds nothing of the test's: no pipe, no lock, no other file.
    ::close_range(3, ~0u, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. The other setup failures have their own statuses: 124 for
    // /dev/null, 125 for the gate and 126 for the directory.
    _exit(127);
  }
  if (null >= 0) ::close(null);
  return pid;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  // Output goes to temporary files, so that a large output never blocks the child.
  char out_name[] = "/tmp/qzrun.out.XXXXXX";
  char err_name[] = "/tmp/qzrun.err.XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  // The names go at once, while the open descriptors keep the files alive until they are closed,
  // so nothing is left in /tmp.
  unlink(out_name);
  unlink(err_name);
  RunResult result;
  pid_t pid = spawn_program(program, args, cwd, env, out_fd, err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137, as a shell would report it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child's descriptors are duplicates that share this file offset, so it stands where the
  // child stopped writing. Without the rewind drain would find nothing.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // An empty from would match everywhere without end, so it leaves the text as it is. The search
  // resumes behind the inserted text: replacing "a" by "aa" in "aa" gives "aaaa" and stops.
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace qz::test
