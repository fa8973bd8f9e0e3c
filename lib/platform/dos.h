// The DOS file services that the tools call, realised on a Linux host over an Env.
// This is where DOS paths, drive letters and 8.3 names meet host paths; no other
// module knows how they map.
//
// Drives: QZ_DRIVE_A .. QZ_DRIVE_Z name the host directory that is the root of each
// drive; C is the host root "/" unless QZ_DRIVE_C says otherwise, every other drive
// exists only when its variable is set. The current drive is the one whose root holds
// the working directory (the deepest root, the lowest letter on a tie), else C.
// Paths: "\" and "/" separate; "D:\X" is under D's root, "\X" under the current
// drive's root, "X" under the working directory, "D:X" under the working directory
// when D is the current drive, else under D's root. Each name is looked up ignoring
// the case of a-z (an exact spelling wins, else the first match in byte order); a
// missing name is used as written. Trailing blanks of a name and of its extension are
// dropped, and a bare final dot means no extension.
// Read-only: a file whose owner-write bit is clear, whoever runs the tool.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

enum class OpenMode {
  kRead,             // an existing regular file
  kReadWrite,        // an existing regular file that is not read-only
  kReadWriteCreate,  // as kReadWrite; a missing file is created (see Dos::open)
};

enum class AccessMode { kExists, kWrite };

// Error numbers of the access test, as DOS reports them.
constexpr int kErrNoFile = 2;    // the file or a directory on the way does not exist
constexpr int kErrDenied = 13;   // read-only, not a regular file, or refused by the host

// Characters that DOS file names may hold: letters, digits, bytes 128 to 255 and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool is_dos_name_char(unsigned char c);
// 1 to 8 name characters, optionally '.' and 1 to 3 extension characters.
bool is_dos_83_name(const std::string& name);
// Upper-cases a to z and nothing else.
char dos_upper(char c);

// One directory search at a time, held by the caller.
struct FindState {
  std::vector<std::string> matches;  // upper-cased, ascending, each once
  std::size_t next = 0;
  char name[13] = {};  // the entry found last, NUL-terminated
};

// Replaces the file at host path `path` by the n bytes at data, crash-safe: they go to
// a hidden temporary file in the same directory, reach the disk, and are renamed over
// the file; then the directory entry is made durable. `like` is an open descriptor of
// the file being replaced, whose permission bits (and owner where the host allows) the
// new file takes; -1 for a new file, which gets 0666 less the umask. The descriptor of
// the new file, open read-write; -1 on failure, with the file as it was and the
// temporary file removed.
int replace_host_file(Env& env, const std::string& path, int like, const void* data, std::size_t n);

class Dos {
 public:
  explicit Dos(Env& env = host_env());
  ~Dos();  // closes what is still open and releases locks, as the exit would
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Env& env() { return env_; }

  // A handle, or -1 when the file is missing or refused. With kReadWriteCreate a
  // missing file (in an existing directory) reads as empty and comes into being with
  // the first replace(), with permission 0666 less the umask; a run that fails before
  // then leaves no file behind.
  int open(const char* path, OpenMode mode);
  // n bytes; fewer only at end of file; 0 at end of file; -1 on error.
  long read(int handle, void* buf, std::size_t n);
  // Replaces everything the file behind handle holds by the n bytes at data: they go
  // to a hidden temporary file in the same directory, reach the disk, and are renamed
  // over the file, which keeps its permission bits (and owner where the host allows).
  // 0 on success, after which the handle reads the new content; -1 on failure, with
  // the file as it was and the temporary file removed. Needs a read-write handle.
  int replace(int handle, const void* data, std::size_t n);
  int close(int handle);  // 0, or -1 for a handle that is not open

  // 0 when granted, else kErrNoFile or kErrDenied.
  int access(const char* path, AccessMode mode);
  // 0 when deleted; -1 for a missing, read-only or non-regular file, or a refusal.
  int remove(const char* path);

  // Regular files (links followed) of the pattern's directory whose names are visible
  // 8.3 names matching the last component ('?' any one character, others ignoring the
  // case of a-z); upper-cased, ascending, each once. 0 with state->name set, -1 none.
  int find_first(const char* pattern, FindState* state);
  int find_next(FindState* state);

  int current_drive();  // 1 for A

  // A text file for messages: "w" creates or empties, append creates or appends.
  // nullptr when it cannot be opened.
  std::FILE* open_text(const char* path, bool append);

  // Takes an exclusive lock on a directory (a DOS path), waiting for it, and holds it
  // until this object goes. 0, or -1 when the directory cannot be opened or locked.
  int lock_directory(const char* path);

  // The host path that a DOS path names; "" when it names no drive or is empty.
  std::string host_path(const char* path);

 private:
  struct Handle {
    bool open = false;
    bool writable = false;
    int fd = -1;  // -1 while a created file has not been written
    std::string host;
  };
  Handle* handle(int h);
  std::string drive_root(char letter);
  char current_letter();
  std::string lookup(const std::string& dir, const std::string& name);

  Env& env_;
  std::vector<Handle> handles_;
  std::vector<int> locks_;
};

}  // namespace qz
