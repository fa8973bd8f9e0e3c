// The crash-safe replacement of a whole file, shared by the platform layer's own
// services (the DOS services and the host files of the companions); callers above the
// platform layer reach it through them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

// Replaces the file at host path `path` by the n bytes at data: they go to a hidden
// temporary file ".NAME.<pid>.<n>.tmp" in the same directory, reach the disk, and are
// renamed over the file; then the directory entry is made durable (a failure there
// cannot undo the rename, so the content counts as written). `like` is an open
// descriptor of the file being replaced, whose permission bits, owner and group the new
// file takes; where the file system cannot set them (ENOSYS, EPERM, EOPNOTSUPP), the
// replacement goes on only when the new file has them already. -1 for a new file,
// which gets 0666 less the umask.
// The descriptor of the new file, open read-write; or -errno of the first call that
// failed, with the file as it was and the temporary file removed.
int replace_file(Env& env, const std::string& path, int like, const void* data, std::size_t n);

// A new name ".NAME.<pid>.<n>.tmp" beside path, for a file that is to be renamed over
// it: hidden from the directory search, and telling which process left it.
std::string temporary_beside(Env& env, const std::string& path);

// "/" joins, and what lies before the last "/" ("." for a bare name).
std::string join_path(const std::string& dir, const std::string& name);
std::string parent_of(const std::string& path);
// The names of a host path in order, without empty ones: "/a//b/" gives a and b.
std::vector<std::string> path_names(const std::string& path);

// As Linux has them: the links followed in one path, and the longest name.
constexpr int kMaxLinksInPath = 40;
constexpr std::size_t kMaxNameLength = 255;

}  // namespace qz
