// A temporary directory for end-to-end tests, and a way to run the built programs in
// it: a product directory is <root>/QZSYS with QZ_DRIVE_C pointing at <root>.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/tool/journal_store.h"

namespace qz::test {

using Bytes = std::vector<std::uint8_t>;

// The run journal's folder in a product directory.
inline constexpr const char* kJournalFolder = qz::kJournalFolderName;

// The product's files by their path below the root of drive C.
inline const std::string kTableOfTables = "QZSYS/QZTABTAB.LD4";
inline const std::string kNamesFile = "QZSYS/QZAPNAME.LD4";
inline std::string table_path(const std::string& prefix) { return "QZSYS/QZ" + prefix + "TABL.LD4"; }

class TempDir {
 public:
  TempDir();
  ~TempDir();  // removes the whole tree
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes (creating directories on the way) and reads files below the directory.
  void write(const std::string& relative, const Bytes& bytes) const;
  void write_text(const std::string& relative, const std::string& text) const;
  Bytes read(const std::string& relative) const;  // fails the test when missing
  std::string read_text(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void chmod(const std::string& relative, unsigned mode) const;
  void mkdir(const std::string& relative) const;
  // Every regular file below the directory (relative paths) with its bytes, but for
  // what run journals hold (folders named .qzjournal) and the lock files (.qzlock),
  // which are no part of what runs wrote.
  std::map<std::string, Bytes> snapshot() const;
  // Every entry below the directory, hidden ones included, links not followed: relative
  // path -> "dir <mode>", "file <mode> <bytes>" or "link <target>". Equal before and
  // after shows that nothing at all changed.
  std::map<std::string, std::string> entries() const;

 private:
  std::string path_;
};

// text with every occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Starts program with args in directory cwd, with the given variables added to (or,
// with an empty value, removed from) the environment; standard input is empty, its
// output goes to out_fd and err_fd (-1: nowhere), and no other file of the caller is
// open in it. With a gate (the two ends of a pipe) it begins only once the caller
// closes the write end. The process id.
#ifndef _WIN32
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env,
                    int out_fd = -1, int err_fd = -1, const int* gate = nullptr);
#endif

#ifdef _WIN32
// A program started on Windows: its process handle (null when it could not start) and
// the files its standard output and standard error go to.
struct StartedProgram {
  void* process = nullptr;
  void* out = nullptr;
  void* err = nullptr;
};
// Starts program as run_program does, without waiting for it.
StartedProgram start_windows_program(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::map<std::string, std::string>& env = {});
// Waits for it to end; what it printed and its exit status (TerminateProcess's code
// for one ended so).
RunResult finish_windows_program(StartedProgram& started);
#endif

// Runs program with args in directory cwd, with the given variables added to (or,
// with an empty value, removed from) the environment. Standard input is empty. On
// Windows (under Wine) a build path "/..." is reached as "Z:/...", and the CR LF line
// ends of what the program printed are given as LF (finish_windows_program gives them
// as they were).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd,
                      const std::map<std::string, std::string>& env = {});

}  // namespace qz::test
