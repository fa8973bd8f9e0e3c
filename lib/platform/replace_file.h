// The crash-safe replacement of a whole file, shared by the platform layer's own
// services (the DOS services and the host files of the companions); callers above the
// platform layer reach it through them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

// Replaces the file `name` of the directory open at dir by the n bytes at data. They
// go to a hidden temporary file ".NAME.<pid>.<n>.tmp" beside it, which is made 0600
// and given the owner, group and permission bits of the file it replaces before the
// first byte goes in (a new file, like -1, is made 0666 less the umask); where the
// owner cannot be given back the group still is, and where the file system cannot set
// them (ENOSYS, EPERM, EOPNOTSUPP) the replacement goes on only when the new file has
// them already. The bytes reach the disk; the name must then still be the file `like`
// (an open descriptor of the file that was read: the same device and inode), or for a
// new file name nothing, else ESTALE (EEXIST for a new one) and nothing is replaced;
// the temporary file is renamed over the name, through dir, and dir's entries are
// made durable (a failure there cannot undo the rename, so the content counts as
// written). Every step goes through dir, so a directory swapped on the file's path
// meanwhile changes nothing.
// With `give`, the new file is made 0600 and given give's owner, group and
// permission bits instead (a kSameOwner in either leaves that one the caller's), by
// the same rules, except that where the file system cannot keep them the file has
// what it gives: for a file put back from a saved copy, or a
// record as private as the tables it is about.
// The descriptor of the new file, open read-write; or -errno of the first call that
// failed, with the file as it was and the temporary file removed.
int replace_file(Env& env, int dir, const std::string& name, int like, const void* data,
                 std::size_t n, const FileInfo* give = nullptr);

// A new name ".NAME.<pid>.<n>.tmp" beside path, for a file that is to be renamed over
// it: hidden from the directory search, and telling which process left it.
std::string temporary_beside(Env& env, const std::string& path);

// "/" joins, and what lies before the last "/" ("." for a bare name); base_name is
// what lies after it.
std::string join_path(const std::string& dir, const std::string& name);
std::string parent_of(const std::string& path);
std::string base_name(const std::string& path);

// The names of a host path in order, without empty ones: "/a//b/" gives a and b.
std::vector<std::string> path_names(const std::string& path);

// As Linux has them: the links followed in one path, and the longest name.
constexpr int kMaxLinksInPath = 40;
constexpr std::size_t kMaxNameLength = 255;

}  // namespace qz
