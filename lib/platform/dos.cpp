#include "lib/platform/dos.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace qz {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

// Drops trailing blanks of the name and of the extension, and a bare final dot.
std::string dos_name(const std::string& component) {
  std::size_t dot = component.find('.');
  std::string name = component.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : component.substr(dot + 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? name : name + "." + ext;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int error_number(int neg_errno) {
  switch (-neg_errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrNoFile;
    default:
      return kErrDenied;
  }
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
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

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

Dos::~Dos() {
  for (std::size_t h = 0; h < handles_.size(); ++h) {
    if (handles_[h].open) close(static_cast<int>(h));
  }
  for (int fd : locks_) env_.close(fd);
}

Dos::Handle* Dos::handle(int h) {
  if (h < 0 || static_cast<std::size_t>(h) >= handles_.size() || !handles_[h].open) return nullptr;
  return &handles_[h];
}

std::string Dos::drive_root(char letter) {
  if (letter < 'A' || letter > 'Z') return std::string();
  std::string root = env_.getenv(std::string("QZ_DRIVE_") + letter);
  if (root.empty() && letter == 'C') root.push_back('/');  // not = "/": a false -Wrestrict at -O3
  return root;
}

char Dos::current_letter() { return static_cast<char>('A' + current_drive() - 1); }

int Dos::current_drive() {
  std::string here = env_.cwd();
  int best = 3;
  long best_depth = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = drive_root(letter);
    if (root.empty()) continue;
    std::string real = env_.real_path(root);
    if (real.empty() || here.empty()) continue;
    bool inside = real == "/" || here == real ||
                  (here.size() > real.size() && here.compare(0, real.size(), real) == 0 &&
                   here[real.size()] == '/');
    if (!inside) continue;
    long depth = real == "/" ? 0 : std::count(real.begin(), real.end(), '/');
    if (depth > best_depth) {
      best_depth = depth;
      best = letter - 'A' + 1;
    }
  }
  return best;
}

std::string Dos::lookup(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  if (env_.list(dir, &names) == 0 &&
      std::find(names.begin(), names.end(), name) == names.end()) {
    const std::string* pick = nullptr;
    for (const std::string& n : names) {
      if (same_ignoring_case(n, name) && (pick == nullptr || n < *pick)) pick = &n;
    }
    if (pick != nullptr) return join(dir, *pick);
  }
  return join(dir, name);
}

std::string Dos::host_path(const char* path) {
  std::string p = path;
  if (p.empty()) return std::string();
  std::string where;
  std::size_t i = 0;
  if (p.size() >= 2 && p[1] == ':') {
    char letter = dos_upper(p[0]);
    std::string root = drive_root(letter);
    if (root.empty()) return std::string();
    i = 2;
    bool rooted = i < p.size() && is_separator(p[i]);
    where = rooted || letter != current_letter() ? root : ".";
  } else if (is_separator(p[0])) {
    where = drive_root(current_letter());
  } else {
    where = ".";
  }
  while (i < p.size()) {
    while (i < p.size() && is_separator(p[i])) ++i;
    std::size_t end = i;
    while (end < p.size() && !is_separator(p[end])) ++end;
    if (end == i) break;
    std::string component = p.substr(i, end - i);
    i = end;
    if (component == "." || component == "..") {
      where = join(where, component);
    } else {
      where = lookup(where, dos_name(component));
    }
  }
  return where;
}

int Dos::open(const char* path, OpenMode mode) {
  std::string host = host_path(path);
  if (host.empty()) return -1;
  Handle h;
  h.open = true;
  h.host = host;
  h.writable = mode != OpenMode::kRead;
  FileInfo info;
  int st = env_.stat(host, &info);
  if (st == 0) {
    if (!info.regular) return -1;
    if (h.writable && (info.mode & 0200) == 0) return -1;
    h.fd = env_.open(host, h.writable ? O_RDWR : O_RDONLY, 0);
    if (h.fd < 0) return -1;
    // A replacement goes beside the file that a link points at, not over the link.
    std::string real = env_.real_path(host);
    if (!real.empty()) h.host = real;
  } else {
    FileInfo dir;
    if (st != -ENOENT || mode != OpenMode::kReadWriteCreate ||
        env_.stat(parent_of(host), &dir) != 0 || !dir.directory ||
        env_.writable(parent_of(host)) != 0) {
      return -1;
    }
  }
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i].open) {
      handles_[i] = h;
      return static_cast<int>(i);
    }
  }
  handles_.push_back(h);
  return static_cast<int>(handles_.size() - 1);
}

long Dos::read(int handle_number, void* buf, std::size_t n) {
  Handle* h = handle(handle_number);
  if (h == nullptr) return -1;
  if (h->fd < 0) return 0;
  std::size_t got = 0;
  while (got < n) {
    long r = env_.read(h->fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

int replace_host_file(Env& env, const std::string& path, int like, const void* data, std::size_t n) {
  static std::atomic<unsigned> temp_counter{0};
  std::string dir = parent_of(path);
  std::string name = path.substr(path.rfind('/') + 1);
  std::string temp = join(dir, "." + name + "." + std::to_string(env.pid()) + "." +
                                   std::to_string(++temp_counter) + ".tmp");
  int fd = env.open(temp, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return -1;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < n) {
    long w = env.write(fd, static_cast<const char*>(data) + done, n - done);
    if (w <= 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  if (ok && like >= 0) {
    FileInfo old;
    FileInfo now;
    ok = env.fstat(like, &old) == 0;
    if (ok && env.fstat(fd, &now) == 0 && (now.uid != old.uid || now.gid != old.gid)) {
      env.fchown(fd, old.uid, old.gid);  // only where the host allows it
    }
    // After the owner: changing the owner clears the set-id bits.
    ok = ok && env.fchmod(fd, old.mode) == 0;
  }
  ok = ok && env.sync(fd) == 0 && env.rename(temp, path) == 0;
  if (!ok) {
    env.close(fd);
    env.unlink(temp);
    return -1;
  }
  // The new name is in place; make the directory entry durable too. Its failure
  // cannot undo the rename, so the content counts as written.
  int dfd = env.open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    env.sync(dfd);
    env.close(dfd);
  }
  return fd;
}

int Dos::replace(int handle_number, const void* data, std::size_t n) {
  Handle* h = handle(handle_number);
  if (h == nullptr || !h->writable) return -1;
  int fd = replace_host_file(env_, h->host, h->fd, data, n);
  if (fd < 0) return -1;
  if (h->fd >= 0) env_.close(h->fd);
  h->fd = fd;
  return 0;
}

int Dos::close(int handle_number) {
  Handle* h = handle(handle_number);
  if (h == nullptr) return -1;
  if (h->fd >= 0) env_.close(h->fd);
  *h = Handle();
  return 0;
}

int Dos::access(const char* path, AccessMode mode) {
  std::string host = host_path(path);
  if (host.empty()) return kErrNoFile;
  FileInfo info;
  int st = env_.stat(host, &info);
  if (st != 0) return error_number(st);
  if (mode == AccessMode::kExists) return 0;
  if (!info.regular || (info.mode & 0200) == 0) return kErrDenied;
  int w = env_.writable(host);
  return w == 0 ? 0 : error_number(w);
}

int Dos::remove(const char* path) {
  std::string host = host_path(path);
  if (host.empty()) return -1;
  FileInfo info;
  if (env_.stat(host, &info) != 0 || !info.regular || (info.mode & 0200) == 0) return -1;
  return env_.unlink(host) == 0 ? 0 : -1;
}

int Dos::find_first(const char* pattern, FindState* state) {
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
  if (dir.empty() || env_.list(dir, &names) != 0) return -1;
  std::string want = dos_name(name_part);
  for (const std::string& n : names) {
    if (n[0] == '.' || !is_dos_83_name(n) || !pattern_matches(want, n)) continue;
    FileInfo info;
    if (env_.stat(join(dir, n), &info) != 0 || !info.regular) continue;
    std::string upper = n;
    for (char& c : upper) c = dos_upper(c);
    state->matches.push_back(upper);
  }
  std::sort(state->matches.begin(), state->matches.end());
  state->matches.erase(std::unique(state->matches.begin(), state->matches.end()),
                       state->matches.end());
  return find_next(state);
}

int Dos::find_next(FindState* state) {
  if (state->next >= state->matches.size()) return -1;
  const std::string& n = state->matches[state->next++];
  std::memcpy(state->name, n.c_str(), n.size() + 1);  // at most 12 characters
  return 0;
}

std::FILE* Dos::open_text(const char* path, bool append) {
  std::string host = host_path(path);
  if (host.empty()) return nullptr;
  // Read-only for root too, whom the host would let empty the file.
  FileInfo info;
  if (env_.stat(host, &info) == 0 && (info.mode & 0200) == 0) return nullptr;
  int fd = env_.open(host, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, append ? "a" : "w");
  if (f == nullptr) env_.close(fd);
  return f;
}

int Dos::lock_directory(const char* path) {
  std::string host = host_path(path);
  if (host.empty()) return -1;
  int fd = env_.open(host, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return -1;
  if (env_.lock(fd) != 0) {
    env_.close(fd);
    return -1;
  }
  locks_.push_back(fd);
  return 0;
}

}  // namespace qz
