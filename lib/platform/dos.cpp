/*
 * Lets a program use DOS paths and numbered handles on the host's file system, which it reaches
 * through an Env. Paths go through resolve, which picks a drive root, walks the names and matches
 * each without regard to case; the file and directory calls work on the host path it gives. A
 * handle for writing keeps an open directory and a name in it, and replace puts new content there.
 * Once lock_directory has succeeded in locking or waiving, directory listings are kept for later
 * lookups, and calls that make or remove names must drop them. The file calls leave the errno
 * value of a failure in last_error_.
 */
#include "lib/platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "lib/platform/directory_lock.h"
#include "lib/platform/replace_file.h"

namespace qz {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Whether host path `path` is `dir` or lies below it.
bool holds(const std::string& dir, const std::string& path) {
  // The separator after dir is tested as well, so that /data/ab does not count as lying below
  // /data/a.
  return dir == "/" || path == dir ||
         (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
          path[dir.size()] == '/');
}

// Only ASCII letters are folded; other bytes, such as those of accented letters, must be equal.
bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

// Drops trailing blanks of the name and of the extension, and a bare final dot.
std::string dos_name(const std::string& component) {
  // The first dot divides name and extension: "NAME .TXT " becomes "NAME.TXT" and "NAME." becomes
  // "NAME". Later dots stay in the extension.
  std::size_t dot = component.find('.');
  std::string name = component.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : component.substr(dot + 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? name : name + "." + ext;
}

// What the access test makes of a refusal by the host.
Access access_refused(int error) {
  // A path that leads nowhere counts as a missing file; any other refusal, such as EACCES, means
  // that something is there but closed to the user.
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Access::kNoFile;
    default:
      return Access::kDenied;
  }
}

// Whether the real host path lies inside the real drive root.
bool inside(const std::string& path, const std::string& root) {
  // The arguments stand the other way round than in holds, and an empty path, which real_path
  // gives on failure, is not inside even when the root is "/".
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// A path component without its trailing blanks: ". " is ".", ".. " is "..".
std::string without_trailing_blanks(std::string component) {
  while (!component.empty() && component.back() == ' ') component.pop_back();
  return component;
}

bool pattern_matches(const std::string& pattern, const std::string& name) {
  if (pattern.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && dos_upper(pattern[i]) != dos_upper(name[i])) return false;
  }
  return true;
}

}  // namespace

char dos_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_dos_name_char(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the NUL that ends its string, so c must be tested for 0 separately.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool is_dos_path(const char* path) {
  std::string p = path;
  // A colon is accepted only as the second character, after a drive letter; the scan that follows
  // refuses it anywhere else.
  std::size_t start = p.size() >= 2 && p[1] == ':' ? 2 : 0;
  for (std::size_t i = start; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == 0x7F || std::strchr("*?\"<>|:", c) != nullptr) return false;
  }
  for (std::size_t i = start; i < p.size();) {
    std::size_t end = p.find_first_of("\\/", i);
    if (end == std::string::npos) end = p.size();
    std::string name = without_trailing_blanks(p.substr(i, end - i));
    // Names that start with a dot are hidden on the host and have no DOS form, so only the two
    // directory names pass. Blanks are dropped first, as resolve does, so that ".. " is judged as
    // "..".
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") return false;
    i = end + 1;
  }
  return true;
}

// Only the first dot is skipped in the character test. A second one, as in "A.B.C", is no name
// character and makes the name fail.
bool is_dos_83_name(const std::string& name) {
  std::size_t dot = name.find('.');
  std::size_t stem = dot == std::string::npos ? name.size() : dot;
  if (stem < 1 || stem > 8) return false;
  if (dot != std::string::npos) {
    std::size_t ext = name.size() - dot - 1;
    if (ext < 1 || ext > 3) return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    if (!is_dos_name_char(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

Dos::Dos(Env& env) : env_(env) {}

// The locks go last, when the files and directories they guard are closed, so that the next run
// does not start while this one still holds them open.
Dos::~Dos() {
  for (std::size_t h = 0; h < handles_.size(); ++h) {
    if (handles_[h].open) close(static_cast<int>(h));
  }
  for (const auto& [path, fd] : directories_) env_.close(fd);
  for (int fd : locks_) env_.close(fd);
}

// Gives null for a number that is negative, too large or closed. The pointer is into handles_, so
// a later open may make it stale.
Dos::Handle* Dos::handle(int h) {
  if (h < 0 || static_cast<std::size_t>(h) >= handles_.size() || !handles_[h].open) return nullptr;
  return &handles_[h];
}

const Dos::Handle* Dos::handle(int h) const { return const_cast<Dos*>(this)->handle(h); }

// The letter must be a capital; others have no root. A QZ_DRIVE_ variable, such as QZ_DRIVE_D,
// goes before the default root.
std::string Dos::drive_root(char letter) {
  if (letter < 'A' || letter > 'Z') return std::string();
  std::string root = env_.getenv(std::string("QZ_DRIVE_") + letter);
  return root.empty() ? env_.default_drive_root(letter) : env_.own_path(root);
}

char Dos::current_letter() { return static_cast<char>('A' + current_drive() - 1); }

// Gives the drive number, 1 for A, or 0 when no drive holds the path. Where roots are nested the
// deepest wins: with C at / and D at /data/tables, /data/tables/x is on D. Of two letters with the
// same root the earlier one is taken. The roots are compared as real paths, so path should be one
// too.
int Dos::drive_holding(const std::string& path, std::string* root_out) {
  int best = 0;
  long best_depth = -1;
  if (path.empty()) return 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = drive_root(letter);
    if (root.empty()) continue;
    std::string real = env_.real_path(root);
    if (real.empty() || !holds(real, path)) continue;
    // The root "/" counts as 0, since by its slash it would tie with a directory such as /data.
    long depth = real == "/" ? 0 : std::count(real.begin(), real.end(), '/');
    if (depth > best_depth) {
      best_depth = depth;
      best = letter - 'A' + 1;
      if (root_out != nullptr) *root_out = real;
    }
  }
  return best;
}

int Dos::current_drive() {
  int drive = drive_holding(env_.cwd(), nullptr);
  // Outside all drives the current drive is taken to be C.
  return drive != 0 ? drive : 3;
}

// With D at /data/tables, /data/tables/sub/a.tbl becomes D:\SUB\A.TBL. A path on no drive is given
// relative to the working directory if it lies below that, and otherwise comes back empty.
std::string Dos::dos_path(const std::string& host) {
  std::string root;
  std::string out;
  std::size_t from = 0;
  if (int drive = drive_holding(host, &root); drive != 0) {
    out = {static_cast<char>('A' + drive - 1), ':', '\\'};
    from = root.size() + (root == "/" ? 0 : 1);
  } else {
    std::string here = env_.cwd();
    if (here.empty() || here == host || !holds(here, host)) return std::string();
    from = here.size() + (here == "/" ? 0 : 1);
  }
  for (std::size_t i = from; i < host.size(); ++i) {
    out += host[i] == '/' ? '\\' : dos_upper(host[i]);
  }
  return out;
}

// Gives null when the directory cannot be listed, and such a failure is not kept. The result
// points into listings_ or into fresh, so it must be used before the listings are forgotten or
// fresh goes.
const std::vector<std::string>* Dos::listing(const std::string& dir,
                                             std::vector<std::string>& fresh) {
  if (keep_listings_) {
    auto kept = listings_.find(dir);
    if (kept != listings_.end()) return &kept->second;
  }
  if (env_.list(dir, &fresh) != 0) return nullptr;
  if (!keep_listings_) return &fresh;
  return &listings_.emplace(dir, std::move(fresh)).first->second;
}

std::string Dos::lookup(const std::string& dir, const std::string& name) {
  std::vector<std::string> fresh;
  const std::vector<std::string>* names = nullptr;
  // Hidden names (temporary files, the run's own folders) come and go beside the kept
  // listings; none of them matches another name, so only a hidden name is looked up
  // in a fresh listing.
  if (!name.empty() && name[0] == '.') {
    if (env_.list(dir, &fresh) == 0) names = &fresh;
  } else {
    names = listing(dir, fresh);
  }
  // An exact spelling wins. Otherwise the first match in byte order is taken, so that the choice
  // does not depend on the order of the listing: "readme" finds "README" before "Readme".
  if (names != nullptr && std::find(names->begin(), names->end(), name) == names->end()) {
    const std::string* pick = nullptr;
    for (const std::string& n : *names) {
      if (same_ignoring_case(n, name) && (pick == nullptr || n < *pick)) pick = &n;
    }
    if (pick != nullptr) return join_path(dir, *pick);
  }
  // Without a match the name is kept as given, which is how a file to be created gets its
  // spelling.
  return join_path(dir, name);
}

// The kept listings are dropped only if the name is not yet in them, so that rewriting known files
// does not cost a new listing each time.
void Dos::name_made(const std::string& path) {
  auto kept = listings_.find(parent_of(path));
  std::string name = path.substr(path.rfind('/') + 1);
  if (kept != listings_.end() &&
      std::find(kept->second.begin(), kept->second.end(), name) != kept->second.end()) {
    return;
  }
  forget_listings();
}

std::string Dos::host_path(const char* path) { return resolve(path).host; }

// How many names the working directory lies below root: how far a relative path may
// climb. 0 when it does not lie in that drive at all.
int Dos::depth_below_root(const std::string& root) {
  // With the root at /data and the working directory /data/a/b, what remains is "/a/b", and its
  // two slashes give 2.
  std::string here = env_.cwd();
  std::string real = env_.real_path(root);
  if (here.empty() || real.empty() || !inside(here, real)) return 0;
  std::string below = here.substr(real == "/" ? 0 : real.size());
  return static_cast<int>(std::count(below.begin(), below.end(), '/'));
}

// A relative path starts at ".", any other at its drive's root, and each name is looked up in the
// directory reached so far. An empty host in the result means that the path names nothing, and why
// then tells the reason. The last name need not exist.
Dos::Resolved Dos::resolve(const char* path) {
  // Why the path names nothing.
  auto unnamed = [](Unnamed why) {
    Resolved r;
    r.why = why;
    return r;
  };
  std::string p = path;
  if (p.empty()) return unnamed(Unnamed::kEmpty);
  Resolved r;
  std::size_t i = 0;
  bool relative = false;
  if (p.size() >= 2 && p[1] == ':') {
    char letter = dos_upper(p[0]);
    r.root = drive_root(letter);
    if (r.root.empty()) return unnamed(Unnamed::kNoDrive);
    i = 2;
    bool rooted = i < p.size() && is_separator(p[i]);
    // Only the current drive has a working directory: with C current, "C:X" is relative, but "D:X"
    // starts at the root of D.
    relative = !rooted && letter == current_letter();
  } else {
    r.root = drive_root(current_letter());
    relative = !is_separator(p[0]);
  }
  std::string where = relative ? std::string(".") : r.root;
  std::vector<std::string> left;  // where stood before each name taken
  int climbed = 0;
  int may_climb = -1;  // found when first needed
  while (i < p.size()) {
    while (i < p.size() && is_separator(p[i])) ++i;
    std::size_t end = i;
    while (end < p.size() && !is_separator(p[end])) ++end;
    if (end == i) break;
    std::string component = p.substr(i, end - i);
    i = end;
    std::string bare = without_trailing_blanks(component);
    if (bare == ".") continue;
    if (bare == "..") {
      if (!left.empty()) {
        // DOS leaves a directory only once it has found it.
        FileInfo info;
        if (env_.stat(where, &info) != 0 || !info.directory) {
          return unnamed(Unnamed::kAfterNoDirectory);
        }
        where = left.back();
        left.pop_back();
        continue;
      }
      // Above the drive's root there is nothing.
      if (!relative) return unnamed(Unnamed::kAboveRoot);
      // Worked out at most once per path, and only when a path climbs above its start. From two
      // levels below the root, "..\..\X" is resolved and a third ".." is refused.
      if (may_climb < 0) may_climb = depth_below_root(r.root);
      if (climbed == may_climb) {
        // The limit is also 0 when the working directory lies outside the drive, so the two cases
        // are told apart here for the message.
        std::string real = env_.real_path(r.root);
        bool in_drive = !real.empty() && inside(env_.cwd(), real);
        return unnamed(in_drive ? Unnamed::kAboveRoot : Unnamed::kAboveWorkingDirectory);
      }
      ++climbed;
      where = join_path(where, "..");
      continue;
    }
    // A later ".." goes back to this place instead of adding "..", so after a link to a directory
    // it returns to where the path came from and not to the parent of the link's target.
    left.push_back(where);
    where = lookup(where, dos_name(component));
  }
  r.host = where;
  r.relative = relative;
  return r;
}

Unnamed Dos::why_unnamed(const char* path) { return resolve(path).why; }

// real_dir must already be free of links, or the comparison of paths would prove nothing. A
// relative path may also write below the working directory, even where that lies on no drive.
bool Dos::may_write_in(const std::string& real_dir, const Resolved& where) {
  std::string real_root = env_.real_path(where.root);
  if (!real_root.empty() && inside(real_dir, real_root)) return true;
  if (!where.relative) return false;
  std::string here = env_.real_path(env_.cwd());
  return !here.empty() && inside(real_dir, here);
}

// Gives the real directory that a path leads to when writing there would be refused. An empty
// result means there is nothing to report, which includes a path or directory that cannot be
// resolved.
std::string Dos::outside_drive(const char* path) {
  Resolved where = resolve(path);
  if (where.host.empty()) return std::string();
  std::string real_dir = env_.real_path(parent_of(where.host));
  if (real_dir.empty() || may_write_in(real_dir, where)) return std::string();
  return real_dir;
}

// Gives a descriptor or a negative errno value. Handles in the same directory share one
// descriptor, which belongs to directories_ and stays open until the destructor, whatever handles
// are closed before.
int Dos::held_directory(const std::string& dir, const Resolved& where) {
  for (const auto& [path, fd] : directories_) {
    if (path == dir) return fd;
  }
  if (!may_write_in(dir, where)) return -EXDEV;
  int fd = env_.open_directory(dir);
  if (fd < 0) return fd;
  // The path may have been changed between its resolving and the open: the directory
  // held must be the one that was found inside the drive.
  std::string now = env_.directory_path(fd);
  if (!now.empty() && now != dir) {
    env_.close(fd);
    return -ESTALE;
  }
  directories_.emplace_back(dir, fd);
  return fd;
}

// This and refused record the error and give the caller's failure value, false or -1, so that a
// call can fail in one statement. A success does not clear last_error_.
bool Dos::failed(int error) {
  last_error_ = error;
  return false;
}

int Dos::refused(int error) {
  last_error_ = error;
  return -1;
}

// A file that exists is opened at once. One to be created is only checked for and given its
// directory and name; its handle has no descriptor until replace first writes it, so a run that
// stops before that leaves no empty file.
int Dos::open(const char* path, OpenMode mode) {
  Resolved where = resolve(path);
  const std::string& host = where.host;
  if (host.empty()) return refused(ENOENT);
  Handle h;
  h.open = true;
  h.host = host;
  // named keeps the path as resolve gave it while host may become the real one; replace needs the
  // former to find the name in the kept listings.
  h.named = host;
  h.writable = mode != OpenMode::kRead;
  FileInfo info;
  int st = env_.stat(host, &info);
  if (st == 0) {
    if (!info.regular) return refused(info.directory ? EISDIR : EINVAL);
    // A missing owner write bit stands for read-only. It is tested here because the replacement is
    // a new file, which the old file's mode would not prevent.
    if (h.writable && (info.mode & 0200) == 0) return refused(EACCES);
    // A replacement goes beside the file that a link points at, not over the link.
    std::string real = env_.real_path(host);
    if (!h.writable) {
      h.fd = env_.open_read(host);
      if (h.fd < 0) return refused(-h.fd);
      if (!real.empty()) h.host = real;
    } else {
      if (real.empty()) return refused(ENOENT);
      h.dir = held_directory(parent_of(real), where);
      if (h.dir < 0) return refused(-h.dir);
      h.name = base_name(real);
      // Opened by name within the held directory, so the file read and the file later replaced are
      // in the same place even if the path changes meanwhile.
      h.fd = env_.open_update_in(h.dir, h.name);
      if (h.fd < 0) return refused(-h.fd);
      h.host = real;
    }
  } else {
    if (st != -ENOENT || mode != OpenMode::kReadWriteCreate) return refused(-st);
    // A file to be created needs a directory that may take it.
    std::string parent = parent_of(host);
    FileInfo dir;
    int r = env_.stat(parent, &dir);
    if (r == 0 && !dir.directory) r = -ENOTDIR;
    if (r == 0) r = env_.may_write(parent);
    if (r != 0) return refused(-r);
    std::string real = env_.real_path(parent);
    if (real.empty()) return refused(ENOENT);
    h.dir = held_directory(real, where);
    if (h.dir < 0) return refused(-h.dir);
    h.name = base_name(host);
    h.host = join_path(real, h.name);
  }
  // The lowest closed slot is used again, so a number kept after close may come to mean another
  // file.
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i].open) {
      handles_[i] = h;
      return static_cast<int>(i);
    }
  }
  handles_.push_back(h);
  return static_cast<int>(handles_.size() - 1);
}

// One host read may give less than asked, so the loop goes on until n bytes or the end of the
// file; the load-format reader relies on this to recognise the end. A file not yet created reads
// as empty.
long Dos::read(int handle_number, void* buf, std::size_t n) {
  Handle* h = handle(handle_number);
  if (h == nullptr) return refused(EBADF);
  if (h->fd < 0) return 0;
  std::size_t got = 0;
  while (got < n) {
    long r = env_.read(h->fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0) return refused(static_cast<int>(-r));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

bool Dos::replace(int handle_number, const void* data, std::size_t n,
                  const FileInfo* made_like) {
  Handle* h = handle(handle_number);
  if (h == nullptr || !h->writable) return failed(EBADF);
  // made_like matters only for a file that is being created. On failure the handle keeps the
  // descriptor it had.
  int fd = replace_file(env_, h->dir, h->name, h->fd, data, n, h->fd < 0 ? made_like : nullptr);
  if (fd < 0) return failed(-fd);
  // A file created now is a new name; one replaced is under the name it had.
  if (h->fd < 0) {
    forget_listings();
  } else {
    name_made(h->named);
  }
  // The old descriptor goes only now, because the tests above need it to tell a created file from
  // a replaced one. From here on the handle reads the new file.
  if (h->fd >= 0) env_.close(h->fd);
  h->fd = fd;
  return true;
}

void Dos::close(int handle_number) {
  Handle* h = handle(handle_number);
  if (h == nullptr) return;
  // The directory's descriptor is left open, as other handles may share it.
  if (h->fd >= 0) env_.close(h->fd);
  *h = Handle();
}

bool Dos::is_open(int handle_number) const { return handle(handle_number) != nullptr; }

// Lends the descriptors without giving them away: the caller must not close them. fd is negative
// for a file not yet created.
bool Dos::handle_place(int handle_number, int* dir, std::string* name, int* fd) const {
  const Handle* h = handle(handle_number);
  if (h == nullptr || !h->writable) return false;
  *dir = h->dir;
  *name = h->name;
  *fd = h->fd;
  return true;
}

std::string Dos::handle_path(int handle_number) const {
  const Handle* h = handle(handle_number);
  return h == nullptr ? std::string() : h->host;
}

long long Dos::size(int handle_number) {
  Handle* h = handle(handle_number);
  if (h == nullptr) return refused(EBADF);
  if (h->fd < 0) return 0;
  FileInfo info;
  int r = env_.fstat(h->fd, &info);
  if (r < 0) return refused(-r);
  return static_cast<long long>(info.size);
}

Access Dos::access(const char* path, AccessMode mode) {
  std::string host = host_path(path);
  if (host.empty()) {
    failed(ENOENT);
    return Access::kNoFile;
  }
  FileInfo info;
  int st = env_.stat(host, &info);
  if (st != 0) {
    failed(-st);
    return access_refused(-st);
  }
  // For mere existence a directory will do; the tests for a regular file and for write permission
  // concern writing only.
  if (mode == AccessMode::kExists) return Access::kGranted;
  if (!info.regular) {
    failed(info.directory ? EISDIR : EINVAL);
    return Access::kDenied;
  }
  if ((info.mode & 0200) == 0) {
    failed(EACCES);
    return Access::kDenied;
  }
  int w = env_.may_write(host);
  if (w != 0) {
    failed(-w);
    return access_refused(-w);
  }
  return Access::kGranted;
}

bool Dos::remove(const char* path) {
  std::string host = host_path(path);
  if (host.empty()) return failed(ENOENT);
  FileInfo info;
  int st = env_.stat(host, &info);
  if (st != 0) return failed(-st);
  if (!info.regular) return failed(info.directory ? EISDIR : EINVAL);
  // The host lets a file be removed by the rights on its directory, whatever the file's own mode,
  // so read-only has to be enforced here.
  if ((info.mode & 0200) == 0) return failed(EACCES);
  int r = env_.remove_file(host);
  if (r == 0) forget_listings();
  return r == 0 || failed(-r);
}

bool Dos::find_first(const char* pattern, FindState* state) {
  std::string p = pattern;
  std::size_t sep = p.find_last_of("\\/");
  std::string dir_part;
  std::string name_part;
  if (sep != std::string::npos) {
    dir_part = p.substr(0, sep + 1);
    name_part = p.substr(sep + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    dir_part = p.substr(0, 2);
    name_part = p.substr(2);
  } else {
    name_part = p;
  }
  std::string dir = dir_part.empty() ? std::string(".") : host_path(dir_part.c_str());
  state->matches.clear();
  state->next = 0;
  state->name[0] = '\0';
  std::vector<std::string> names;
  if (dir.empty()) return failed(ENOENT);
  // Listed afresh even when listings are kept, so the search sees the directory as it is now.
  int r = env_.list(dir, &names);
  if (r != 0) return failed(-r);
  std::string want = dos_name(name_part);
  for (const std::string& n : names) {
    // The 8.3 test also keeps each match short enough for the name field that find_next fills.
    if (n[0] == '.' || !is_dos_83_name(n) || !pattern_matches(want, n)) continue;
    FileInfo info;
    if (env_.stat(join_path(dir, n), &info) != 0 || !info.regular) continue;
    std::string upper = n;
    for (char& c : upper) c = dos_upper(c);
    state->matches.push_back(upper);
  }
  std::sort(state->matches.begin(), state->matches.end());
  // Names that differ only in case are now equal, and sorting has put them side by side: "a.tbl"
  // and "A.TBL" are delivered once.
  state->matches.erase(std::unique(state->matches.begin(), state->matches.end()),
                       state->matches.end());
  return find_next(state);
}

bool Dos::find_next(FindState* state) {
  if (state->next >= state->matches.size()) return failed(ENOENT);
  const std::string& n = state->matches[state->next++];
  std::memcpy(state->name, n.c_str(), n.size() + 1);  // at most 12 characters
  return true;
}

// The text file is written in place and not through replace, and it gets no handle number: the
// descriptor goes to the Output.
std::unique_ptr<Output> Dos::open_text(const char* path, bool append) {
  if (!is_dos_path(path)) {
    failed(EINVAL);
    return nullptr;
  }
  Resolved where = resolve(path);
  const std::string& host = where.host;
  if (host.empty()) {
    failed(ENOENT);
    return nullptr;
  }
  // Only where a link in the directory part leads inside the drive.
  std::string real_dir = env_.real_path(parent_of(host));
  if (!real_dir.empty() && !may_write_in(real_dir, where)) {
    failed(EXDEV);
    return nullptr;
  }
  // Read-only for root too, whom the host would let empty the file.
  FileInfo info;
  if (env_.stat(host, &info) == 0 && (info.mode & 0200) == 0) {
    failed(EACCES);
    return nullptr;
  }
  // Truncating empties the file as it is opened, so every refusal has to come before this call.
  int fd = env_.open_write(host, append ? WriteMode::kAppend : WriteMode::kTruncate);
  if (fd < 0) {
    failed(-fd);
    return nullptr;
  }
  name_made(host);
  // Its bytes go out through the Env, so that a text file of a run lands wherever its
  // tables do.
  return std::make_unique<Output>(env_, fd);
}

// Listings are kept only where no other run is expected to change the directory: under the lock,
// or when the user has waived it.
Lock Dos::lock_directory(const char* path) {
  std::string host = host_path(path);
  if (host.empty()) {
    failed(ENOENT);
    return Lock::kRefused;
  }
  DirectoryLock lock = take_directory_lock(env_, host, notices_);
  switch (lock.outcome) {
    case Lock::kHeld:
      locks_.push_back(lock.fd);
      // What was listed before the lock may have changed since.
      forget_listings();
      keep_listings_ = true;
      return Lock::kHeld;
    case Lock::kNotNeeded:
      // Others may change the directory meanwhile: every lookup lists it afresh.
      return Lock::kNotNeeded;
    case Lock::kUnsupported:
      failed(lock.error);
      // The variable counts only where the file system has no locks; it does not override a lock
      // that was refused.
      if (env_.getenv("QZ_NO_LOCK") != "1") return Lock::kUnsupported;
      forget_listings();
      keep_listings_ = true;
      return Lock::kWaived;
    // Of these three only kRefused comes from take_directory_lock; the others are named so that
    // the switch covers the whole enum.
    case Lock::kWaived:
    case Lock::kRefused:
    case Lock::kNoLockFile:
      break;
  }
  failed(lock.error);
  return Lock::kRefused;
}

// With C at /data, /data/Tables gives C:\Tables: the case is kept, unlike in dos_path. At the
// drive's root nothing is left and a single backslash is put in.
std::string Dos::current_directory() {
  const char letter = current_letter();
  std::string root = env_.real_path(drive_root(letter));
  std::string here = env_.cwd();
  if (root != "/" && here.compare(0, root.size(), root) == 0) here.erase(0, root.size());
  for (char& c : here) {
    if (c == '/') c = '\\';
  }
  if (here.empty()) here.push_back('\\');  // not = "\\": a false -Wrestrict at -O3
  return std::string{letter, ':'} + here;
}

// Compares device and inode, not names, so two spellings or hard links of one file are the same.
// If either cannot be found the answer is false.
bool Dos::same_file(const char* a, const char* b) {
  std::string host_a = host_path(a);
  std::string host_b = host_path(b);
  FileInfo info_a;
  FileInfo info_b;
  return !host_a.empty() && !host_b.empty() && env_.stat(host_a, &info_a) == 0 &&
         env_.stat(host_b, &info_b) == 0 && info_a.device == info_b.device &&
         info_a.inode == info_b.inode;
}

// Only asks: no lock is taken, no lock file is made and last_error_ stays as it was.
bool Dos::may_lock_directory(const char* path) {
  std::string host = host_path(path);
  return !host.empty() && may_take_directory_lock(env_, host);
}

}  // namespace qz
