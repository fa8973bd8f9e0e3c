#include "tests/support/product_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/platform/directory_lock.h"
#include "lib/platform/env.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace qz::test {
namespace fs = std::filesystem;

#ifdef _WIN32
// "C:/.../Temp/qztest.<pid>.<n>": "/" between names, as the Env and the C library both
// take them.
TempDir::TempDir() {
  static unsigned made = 0;
  for (;;) {
    fs::path p = fs::temp_directory_path() /
                 ("qztest." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++made));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p.generic_string();
      return;
    }
    if (ec) throw std::runtime_error("cannot make a temporary directory");
  }
}
#else
TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "qztest.XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only directories made by a test must not keep their contents.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); ++it) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
    // Windows removes no read-only file.
    if (it->is_regular_file(ec)) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
#endif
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
#ifdef _WIN32
  // The owner-write bit is the read-only attribute.
  std::error_code ec;
  fs::permissions(at(relative), (mode & 0200) != 0 ? fs::perms::owner_write : fs::perms::none,
                  (mode & 0200) != 0 ? fs::perm_options::add : fs::perm_options::replace, ec);
#else
  ::chmod(at(relative).c_str(), mode);
#endif
}

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(at(relative)); }

std::map<std::string, Bytes> TempDir::snapshot() const {
  std::map<std::string, Bytes> files;
  for (auto it = fs::recursive_directory_iterator(path_); it != fs::end(it); ++it) {
    const fs::directory_entry& e = *it;
    if (e.is_directory() && e.path().filename() == kJournalFolder) {
      it.disable_recursion_pending();
    } else if (e.is_regular_file() && e.path().filename() != kLockFileName) {
      std::string rel = fs::relative(e.path(), path_).generic_string();
      files[rel] = read(rel);
    }
  }
  return files;
}

std::map<std::string, std::string> TempDir::entries() const {
  std::map<std::string, std::string> out;
  std::vector<std::string> todo{""};  // folders to list, by their path from the root
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    for (const auto& e : fs::directory_iterator(dir.empty() ? path_ : at(dir))) {
      std::string rel = dir.empty() ? e.path().filename().string() : dir + "/" + e.path().filename().string();
#ifdef _WIN32
      std::error_code ec;
      fs::file_status st = fs::symlink_status(e.path(), ec);
      if (ec) continue;
      std::string mode = std::to_string(static_cast<unsigned>(st.permissions()) & 07777);
      if (fs::is_symlink(st)) {
        out[rel] = "link " + fs::read_symlink(e.path()).generic_string();
      } else if (fs::is_directory(st)) {
#else
      struct stat st;
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      std::string mode = std::to_string(st.st_mode & 07777);
      if (S_ISLNK(st.st_mode)) {
        out[rel] = "link " + fs::read_symlink(e.path()).string();
      } else if (S_ISDIR(st.st_mode)) {
#endif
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

#ifdef _WIN32

namespace {

// A command-line word as CommandLineToArgvW and the C library split it back.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// A file the child writes into, deleted when its last handle goes.
HANDLE scratch_file() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, dir);
  GetTempFileNameW(dir, L"qzr", 0, name);
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &sa, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string drain(HANDLE h) {
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  return s;
}

// Paths of the build (Linux paths under Wine, which shows the host's root as Z:).
std::string windows_path(const std::string& path) {
  return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

}  // namespace

StartedProgram start_windows_program(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::map<std::string, std::string>& env) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
    std::wstring kv = e;
    std::size_t eq = kv.find(L'=', 1);
    if (eq != std::wstring::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      vars.erase(wide(k));
    } else {
      vars[wide(k)] = wide(v);
    }
  }
  std::wstring environment;
  for (const auto& [k, v] : vars) environment += k + L"=" + v + L'\0';
  environment += L'\0';
  std::wstring line = quoted(wide(windows_path(program)));
  for (const std::string& a : args) line += L" " + quoted(wide(a));

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
  StartedProgram started;
  started.out = scratch_file();
  started.err = scratch_file();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null;
  si.hStdOutput = started.out;
  si.hStdError = started.err;
  PROCESS_INFORMATION pi{};
  std::wstring dir = wide(windows_path(cwd));
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    started.process = pi.hProcess;
  }
  CloseHandle(null);
  return started;
}

RunResult finish_windows_program(StartedProgram& started) {
  RunResult result;
  result.status = 127;
  if (started.process != nullptr) {
    WaitForSingleObject(started.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.process, &code);
    result.status = static_cast<int>(code);
    CloseHandle(started.process);
  }
  result.out = drain(started.out);
  result.err = drain(started.err);
  CloseHandle(started.out);
  CloseHandle(started.err);
  started = StartedProgram{};
  return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  StartedProgram started = start_windows_program(program, args, cwd, env);
  RunResult r = finish_windows_program(started);
  // The tests compare what the programs print with LF line ends.
  r.out = replaced(r.out, "\r\n", "\n");
  r.err = replaced(r.err, "\r\n", "\n");
  return r;
}

#else

namespace {

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env,
                    int out_fd, int err_fd, const int* gate) {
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
    if (gate != nullptr && (::close(gate[1]) != 0 || ::read(gate[0], &byte, 1) != 0)) _exit(125);
    if (null < 0) _exit(124);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(err_fd >= 0 ? err_fd : null, 2);
    // The program holds nothing of the test's: no pipe, no lock, no other file.
    ::close_range(3, ~0u, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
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
  unlink(out_name);
  unlink(err_name);
  RunResult result;
  pid_t pid = spawn_program(program, args, cwd, env, out_fd, err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

#endif

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace qz::test
