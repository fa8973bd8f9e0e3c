// The DOS file services that the tools call, realised on a Linux or Windows host over
// an Env.
// This is where DOS paths, drive letters and 8.3 names meet host paths; no other
// module knows how they map.
//
// Drives: QZ_DRIVE_A .. QZ_DRIVE_Z name the host directory that is the root of each
// drive; where a letter's variable is unset, the host's default stands
// (Env::default_drive_root): on Linux C is the host root "/" and every other drive
// exists only when its variable is set, on Windows a drive is the real drive. The
// current drive is the one whose root holds the working directory (the deepest root,
// the lowest letter on a tie), else C.
// Paths: "\" and "/" separate; "D:\X" is under D's root, "\X" under the current
// drive's root, "X" under the working directory, "D:X" under the working directory
// when D is the current drive, else under D's root. Each name is looked up ignoring
// the case of a-z (an exact spelling wins, else the first match in byte order); a
// missing name is used as written. Trailing blanks of a name and of its extension are
// dropped, and a bare final dot means no extension. "." is the directory it stands in
// and ".." its parent, taken by the names as written (DOS has no links), after the
// directory it leaves was found; a path never leaves its drive: ".." at a drive's root
// names nothing, and a relative path climbs no higher than the root of the drive that
// holds the working directory (no higher than the working directory when no drive
// does).
// Read-only: a file whose owner-write bit is clear, whoever runs the tool.
// Writing: a file is replaced, created or emptied only where the real path of its
// directory lies inside the real root of its drive, or, for a path relative to the
// working directory, inside the real working directory; so a link out of the drive is
// never written through, and a working directory outside every drive takes files. A
// file opened to be replaced is reached through its directory, held open until the run
// ends.
// While the run holds a directory lock, a directory is listed for these lookups once:
// no other run changes the product directory meanwhile, and the names this Dos makes
// or removes are taken into account, so every lookup finds what a fresh listing would.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/platform/directory_lock.h"
#include "lib/platform/env.h"
#include "lib/platform/output.h"
#include "lib/platform/standard_streams.h"

namespace qz {

enum class OpenMode {
  kRead,             // an existing regular file
  kReadWrite,        // an existing regular file that is not read-only
  kReadWriteCreate,  // as kReadWrite; a missing file is created (see Dos::open)
};

enum class AccessMode { kExists, kWrite };

// What the access test grants, as DOS reports it.
enum class Access {
  kGranted,
  kNoFile,  // the file or a directory on the way does not exist
  kDenied,  // read-only, not a regular file, or refused by the host
};


// Why a DOS path names no host file.
enum class Unnamed {
  kNamed,            // it names one
  kEmpty,            // an empty path
  kNoDrive,          // its drive has no host directory
  kAboveRoot,        // ".." above the root of its drive
  kAboveWorkingDirectory,  // ".." above a working directory that lies in no drive
  kAfterNoDirectory,       // ".." after a name that is no directory
};

// Characters that DOS file names may hold: letters, digits, bytes 128 to 255 and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool is_dos_name_char(unsigned char c);
// Whether a path that a user wrote may name a DOS file: none of the characters DOS
// forbids in every name (* ? " < > | and control bytes, below 0x20 and 0x7F), no ":"
// but the drive's, and no name that begins with "." apart from "." and "..".
bool is_dos_path(const char* path);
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

// The DOS file services of one run. Every call that fails keeps its reason, an errno
// value, for last_error(); refusals by the DOS rules give EACCES (read-only), EISDIR or
// EINVAL (not a regular file), ENOENT (no such drive, or a path that names nothing) and
// EXDEV (a write whose directory lies outside its drive, see outside_drive).
class Dos {
 public:
  explicit Dos(Env& env = host_env());
  ~Dos();  // closes what is still open and releases locks, as the exit would
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Env& env() { return env_; }
  // Why the last call that failed did: an errno value; 0 while none has failed.
  int last_error() const { return last_error_; }

  // A handle, or -1 when the file is missing or refused. With kReadWriteCreate a
  // missing file (in an existing directory) reads as empty and comes into being with
  // the first replace(), with permission 0666 less the umask; a run that fails before
  // then leaves no file behind.
  int open(const char* path, OpenMode mode);
  // n bytes; fewer only at end of file; 0 at end of file; -1 on error.
  long read(int handle, void* buf, std::size_t n);
  // Replaces everything the file behind handle holds by the n bytes at data: they go
  // to a hidden temporary file in the same directory, reach the disk, and are renamed
  // over the file, which keeps its permission bits, owner and group (see replace_file).
  // Only the file that was opened is replaced: when its name has come to name another
  // file meanwhile, nothing is (ESTALE). true once done, after which the handle reads
  // the new content; false with the file as it was and the temporary file removed.
  // Needs a read-write handle. A file created now gets the owner, group and bits of
  // made_like where it is given (a file put back from a saved copy), else 0666 less
  // the umask.
  [[nodiscard]] bool replace(int handle, const void* data, std::size_t n,
                             const FileInfo* made_like = nullptr);
  // Closing cannot fail: a handle that is not open is left alone.
  void close(int handle);
  [[nodiscard]] bool is_open(int handle) const;

  [[nodiscard]] Access access(const char* path, AccessMode mode);
  // false for a missing, read-only or non-regular file, or a refusal.
  [[nodiscard]] bool remove(const char* path);

  // Regular files (links followed) of the pattern's directory whose names are visible
  // 8.3 names matching the last component ('?' any one character, others ignoring the
  // case of a-z); upper-cased, ascending, each once. true with state->name set, false
  // when there is none (more).
  [[nodiscard]] bool find_first(const char* pattern, FindState* state);
  [[nodiscard]] bool find_next(FindState* state);

  int current_drive();  // 1 for A

  // A text file for messages: created or emptied, or with append created or appended
  // to. Its bytes go through the Env. nullptr when it cannot be opened, also when path
  // is no DOS path (is_dos_path) or its last name is a link (DOS has none).
  std::unique_ptr<Output> open_text(const char* path, bool append);

  // Takes the lock of a directory (a DOS path; see directory_lock.h), waiting for it,
  // and holds it until this object goes. A user who may not change the directory needs
  // no lock (kNotNeeded). On a file system without locks the run may go on only when
  // the environment variable QZ_NO_LOCK is "1": the user knows that no other run can
  // start there.
  [[nodiscard]] Lock lock_directory(const char* path);
  // Whether the calling user could take that lock, without taking it: for a reader,
  // which must never hold the lock against the runs that write.
  [[nodiscard]] bool may_lock_directory(const char* path);
  // Where a run that waits for a lock says so (standard error unless set).
  void set_notices(Output* notices) { notices_ = notices; }

  // The working directory as a DOS path on the current drive ("C:\WORK").
  std::string current_directory();

  // The size of the file behind handle, in bytes; -1 when it cannot be told.
  long long size(int handle);

  // The host path that a DOS path names; "" when it names no drive or is empty.
  std::string host_path(const char* path);
  // Why host_path gives "" for a DOS path (kNamed when it does not).
  [[nodiscard]] Unnamed why_unnamed(const char* path);
  // The real path of the directory of a DOS path where a file there may not be
  // written because that directory lies outside its drive (and, for a path relative to
  // the working directory, outside that too); "" where it may, or cannot be told.
  std::string outside_drive(const char* path);
  // The other way: the DOS path of a host path (absolute, links resolved), upper-cased:
  // "D:\X\Y" under the root of the drive that holds it (the deepest root, the lowest
  // letter on a tie), else relative to the working directory when that holds it; ""
  // when neither does.
  std::string dos_path(const std::string& host);
  // Names came or went behind this Dos, by host path (the run journal puts files back
  // so): the listings kept under the lock go, and the next lookups list afresh.
  void names_changed() { forget_listings(); }
  // The host file behind an open handle: where replace() puts the new content (a link
  // resolved). "" for a handle that is not open.
  std::string handle_path(int handle) const;
  // Where the file behind a read-write handle lies, as replace() reaches it: the
  // directory held open, the file's name there, and the descriptor open on the file
  // (-1 while a created file has not been written). false for any other handle.
  [[nodiscard]] bool handle_place(int handle, int* dir, std::string* name, int* fd) const;
  // Whether two DOS paths name one existing file or directory (links followed).
  [[nodiscard]] bool same_file(const char* a, const char* b);

 private:
  struct Handle {
    bool open = false;
    bool writable = false;
    int fd = -1;  // -1 while a created file has not been written
    std::string host;
    std::string named;  // the host path the lookups gave, before links were resolved
    int dir = -1;      // writable: the directory that holds it, held open
    std::string name;  // its name there
  };
  // A host path and the root of the drive it lies on.
  struct Resolved {
    std::string host;  // "" when the path names nothing
    std::string root;
    bool relative = false;  // taken from the working directory
    Unnamed why = Unnamed::kNamed;
  };
  Handle* handle(int h);
  const Handle* handle(int h) const;
  bool failed(int error);   // keeps error for last_error(); false
  int refused(int error);  // the same; -1
  std::string drive_root(char letter);
  // The drive (1 for A) whose root holds the host path, by the rule of dos_path, with
  // that root's real path; 0 when none does.
  int drive_holding(const std::string& path, std::string* root);
  char current_letter();
  std::string lookup(const std::string& dir, const std::string& name);
  Resolved resolve(const char* path);
  int depth_below_root(const std::string& root);
  // Whether a file in the directory whose real path is real_dir may be written, for a
  // path resolved as `where` (see "Writing" above).
  bool may_write_in(const std::string& real_dir, const Resolved& where);
  // The directory at real host path dir, where a file of `where` may be written, held
  // open for the run; -errno when it cannot be reached there.
  int held_directory(const std::string& dir, const Resolved& where);
  // The names of dir for a lookup (kept while a lock is held), or nullptr when it
  // cannot be listed.
  const std::vector<std::string>* listing(const std::string& dir,
                                          std::vector<std::string>& fresh);
  // A name came to be at path: the kept listings stay when its directory's listing
  // already holds it, else they go.
  void name_made(const std::string& path);
  void forget_listings() { listings_.clear(); }

  Env& env_;
  std::vector<Handle> handles_;
  std::vector<int> locks_;
  bool keep_listings_ = false;  // set once a lock is held
  std::map<std::string, std::vector<std::string>> listings_;
  std::vector<std::pair<std::string, int>> directories_;  // held, by real host path
  Output* notices_ = standard_stream(2);
  int last_error_ = 0;
};

}  // namespace qz
