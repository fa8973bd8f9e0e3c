// Whole files by host path, for the companions that take Linux paths (QZTBLTXT) and
// the benchmarks: a file read as a whole up to a bound, a directory listed, and a file
// replaced as the DOS services replace a table. And for the run journal, which keeps
// what the tables held beside them: folders made, made durable and removed, a file's
// content kept under another name (a hard link or a copy), two files compared, and
// the kept content put back crash-safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

// Where a whole-file service stopped.
enum class FileStep {
  kDone,
  kOpen,        // the file could not be opened
  kDirectory,   // it is a directory
  kRead,        // a read failed
  kTooLarge,    // it holds more bytes than the bound
  kReach,       // the file or a directory on the way could not be looked at
  kNotRegular,  // there is something else than a regular file at the path
  kReadOnly,    // its owner-write bit is clear
  kWrite,       // the new content could not be written; the file is as it was
};

struct FileResult {
  FileStep step = FileStep::kDone;
  // The errno of the call that failed, or the one a refusal stands for (EISDIR for a
  // directory, EACCES for a read-only file, EFBIG beyond the bound).
  int error = 0;
  [[nodiscard]] bool done() const { return step == FileStep::kDone; }
};

// Reads all of path (a file or a pipe) into bytes; kTooLarge as soon as more than
// limit bytes were read.
[[nodiscard]] FileResult read_host_file(Env& env, const std::string& path, std::size_t limit,
                                        std::vector<std::uint8_t>& bytes);

// The entry names of a directory (without "." and ".."), in no set order.
[[nodiscard]] FileResult list_host_directory(Env& env, const std::string& dir,
                                             std::vector<std::string>& names);

// Replaces (or creates) the file at path by the n bytes at data, crash-safe: it holds
// its old or its new content, never a mix, and keeps its permission bits and owner. A
// link is kept and the file it points at replaced. A file whose owner-write bit is
// clear is refused, as the tools refuse it, whoever runs the program.
[[nodiscard]] FileResult write_host_file(Env& env, const std::string& path, const void* data,
                                         std::size_t n);

// What there is at a path (links followed); kUnknown when it could not be looked at.
enum class HostEntry { kMissing, kFile, kDirectory, kOther, kUnknown };
HostEntry host_entry(Env& env, const std::string& path);

// A new directory (0777 less the umask); false also when the name is taken.
[[nodiscard]] bool make_host_directory(Env& env, const std::string& path);
// Removes the files in a directory, then the directory; true when it is gone (or was
// never there). Directories inside it are not removed, and keep it.
[[nodiscard]] bool remove_host_directory(Env& env, const std::string& path);
// true when the file is gone (or was never there).
[[nodiscard]] bool remove_host_file(Env& env, const std::string& path);
// Makes the directory's entries durable. true also where the file system cannot sync
// a directory at all (FAT through FUSE says EINVAL): nothing more can be done there.
[[nodiscard]] bool sync_host_directory(Env& env, const std::string& path);

enum class SaveResult { kLinked, kCopied, kFailed };
// Keeps what the file `from` holds now under the new name `to`: a hard link where the
// file system has them (every rewrite renames, so the link keeps the old content),
// else a copy with from's permission bits where the file system keeps them, on the
// disk before this returns. A failed copy leaves no `to` behind.
SaveResult save_host_file(Env& env, const std::string& from, const std::string& to);

enum class Comparison { kSame, kDifferent, kFailed };
// Whether two files hold the same bytes; kFailed when either cannot be read.
Comparison compare_host_files(Env& env, const std::string& a, const std::string& b);

// Puts what the file `saved` holds at `path`, crash-safe as a replacement is: a hard
// link to saved (a copy where there are none) under a hidden temporary name beside
// path, on the disk, renamed over path, and the directory entry made durable. The file
// gets saved's permission bits. false with path as it was and no temporary file left.
[[nodiscard]] bool restore_host_file(Env& env, const std::string& saved, const std::string& path);

}  // namespace qz
