// Whole files by host path, for the companions that take Linux paths (QZTBLTXT) and
// the benchmarks: a file read as a whole up to a bound, a directory listed, and a file
// replaced as the DOS services replace a table. And for the run journal, which keeps
// what the tables held beside them, all through folders held open: folders made, made
// durable and removed, a file's content kept under another name (a hard link or a
// copy), files read and replaced.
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
// The same for the entry `name` of the directory open at dir, and only for that entry:
// a link there (or anything else but a regular file) is kNotRegular, never followed.
[[nodiscard]] FileResult write_host_file_in(Env& env, int dir, const std::string& name,
                                            const void* data, std::size_t n);

// What there is at a path (links followed); kUnknown when it could not be looked at.
// info, where given, gets what the host says of it.
enum class HostEntry { kMissing, kFile, kDirectory, kOther, kUnknown };
HostEntry host_entry(Env& env, const std::string& path, FileInfo* info = nullptr);

enum class SaveResult { kLinked, kCopied, kFailed };

// --- Folders held open, for what a run keeps beside a product (its journal): every
// name is one entry of the folder, reached through its descriptor, and a link at the
// name is never followed, neither to read, to write nor to remove.

// A folder held by a descriptor (close it with close_host_folder); -1 when it cannot
// be opened. By path, links followed as any path's; in a folder, a link at the name
// is no folder.
[[nodiscard]] int open_host_folder(Env& env, const std::string& path);
[[nodiscard]] int open_host_folder_in(Env& env, int dir, const std::string& name);
void close_host_folder(Env& env, int dir);
// What the entry is: a link (to anything) is kOther.
HostEntry host_entry_in(Env& env, int dir, const std::string& name);
// A new folder, mode less the umask; false also when the name is taken.
[[nodiscard]] bool make_host_folder_in(Env& env, int dir, const std::string& name, unsigned mode);
[[nodiscard]] FileResult list_host_folder(Env& env, int dir, std::vector<std::string>& names);
// Makes the folder's entries durable (true where the file system cannot).
[[nodiscard]] bool sync_host_folder(Env& env, int dir);
// Reads all of a regular file of the folder, opened without waiting: a link, a pipe,
// a device or a folder there is kNotRegular, and never read. info (when given) gets
// what the file is.
[[nodiscard]] FileResult read_host_file_in(Env& env, int dir, const std::string& name,
                                           std::size_t limit, std::vector<std::uint8_t>& bytes,
                                           FileInfo* info = nullptr);
// Replaces (or creates) the regular file `name` of the folder by the n bytes at data,
// crash-safe, through the folder (replace_file): the new file is 0600 from the start
// and then gets give's owner, group and bits (kSameOwner: the caller's). Anything but
// a regular file at the name is kNotRegular, and stays.
[[nodiscard]] FileResult write_host_file_in(Env& env, int dir, const std::string& name,
                                            const void* data, std::size_t n,
                                            const FileInfo& give);
// Removes the entry, which is no folder (a link goes itself, never what it points
// at); true when it is gone or was never there.
[[nodiscard]] bool remove_host_file_in(Env& env, int dir, const std::string& name);
// Removes the entries of the folder `name` that are no folders, then the folder; true
// when it is gone (or was never there). A link at the name is removed as a link.
[[nodiscard]] bool remove_host_folder_in(Env& env, int dir, const std::string& name);
// Keeps what the regular file `from` of from_dir (never a link) holds now as the new
// entry `to` of to_dir: a hard link where the file system has them, once the link is
// seen to be that very file; else a copy read from the file opened there, 0600 until
// it is on the disk, then given the file's owner, group and bits. Anything else at
// `from`, or another file there by the time it is opened, is not saved. A failed save
// leaves no `to` behind.
SaveResult save_host_file_in(Env& env, int from_dir, const std::string& from, int to_dir,
                             const std::string& to);

}  // namespace qz
