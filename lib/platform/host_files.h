// Whole files by host path, for the companions that take Linux paths (QZTBLTXT) and
// the benchmarks: a file read as a whole up to a bound, a directory listed, and a file
// replaced as the DOS services replace a table.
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

}  // namespace qz
