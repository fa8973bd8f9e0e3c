/*
 * Lets a run change files without writing to the Env below: unchanged files are read from lower_,
 * while new and changed ones live in upper_, in memory. Path calls go through resolve, which walks
 * a path name by name and asks probe which layer answers. gone_ holds lower names removed or moved
 * away, opaque_ the folders the run made, taken_up_ the lower identity of copied files. A change
 * to a lower file first copies it with take_up and then acts on upper_. Descriptors are numbered
 * in open_, where one can pass from the lower layer to memory. changes() finally compares the
 * layers.
 */
#include "lib/platform/overlay_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/platform/directory_lock.h"
#include "lib/platform/host_files.h"
#include "lib/platform/replace_file.h"

namespace qz {
namespace {

// The character after dir must be a slash, so /ab is not below /a; for / itself that character
// already belongs to the name. A path is not below itself.
bool below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         (dir == "/" || path[dir.size()] == '/');
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, which returns the whole path.
std::string last_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// What one absolute path (its folders resolved) names in the layer.
struct OverlayEnv::Entry {
  int error = 0;  // an errno when the layer below could not tell
  Layer layer = Layer::kNone;
  bool directory = false;
  bool link = false;    // a symbolic link of the layer below
  std::string target;   // where it leads, resolved; "" when nowhere
  int follow_error = 0;  // why following it fails (ENOENT, ELOOP) when target is ""
};

// Where a path leads: its absolute form with links resolved (the last one only when
// followed) and what is there.
struct OverlayEnv::Resolved {
  int error = 0;
  std::string path;
  Entry entry;
  bool exists() const { return entry.layer != Layer::kNone; }
  // A link that leads to a folder is not a folder here: remove_file and rename treat it as a name
  // of its own.
  bool directory() const { return entry.directory && !entry.link; }
};

OverlayEnv::OverlayEnv(Env& lower) : lower_(lower) {}

// Closes what the run left open in either layer, with the lock descriptors kept beside files in
// memory.
OverlayEnv::~OverlayEnv() {
  for (auto& [fd, o] : open_) {
    if (o.upper) upper_.close(o.fd);
    else lower_.close(o.fd);
    if (o.lower_lock >= 0) lower_.close(o.lower_lock);
  }
}

// The folders of path are already resolved, so a real path that differs comes from a link at the
// last name. If /data/cur has the real path /data/v2, the entry is a link with the target
// /data/v2.
OverlayEnv::Entry OverlayEnv::probe_lower(const std::string& path) {
  Entry e;
  FileInfo info;
  int r = lower_.stat(path, &info);
  if (r == 0) {
    e.layer = Layer::kLower;
    e.directory = info.directory;
    std::string real = lower_.real_path(path);
    if (!real.empty() && real != path) {
      e.link = true;
      e.target = real;
    }
    return e;
  }
  if (r == -ELOOP) {
    e.layer = Layer::kLower;
    e.link = true;
    e.follow_error = ELOOP;
    return e;
  }
  if (r != -ENOENT) {
    // The layer stays kNone here, so a caller must look at error before it takes the name for
    // missing.
    e.error = -r;
    return e;
  }
  // Nothing to follow: a link that leads nowhere still has its name.
  std::vector<std::string> names;
  // stat follows links and gives ENOENT both for a missing name and for a link that leads nowhere;
  // the list of the folder tells them apart.
  if (lower_.list(parent_of(path), &names) == 0 &&
      std::find(names.begin(), names.end(), last_name(path)) != names.end()) {
    e.layer = Layer::kLower;
    e.link = true;
    e.follow_error = ENOENT;
  }
  return e;
}

// Memory is asked before gone_, because a name that was removed and then written again stays in
// gone_. A folder in memory that the run did not make is a bare namesake, so the question goes on
// to the layer below.
OverlayEnv::Entry OverlayEnv::probe(const std::string& path) {
  Entry e;
  FileInfo info;
  if (upper_.stat(path, &info) == 0 && (info.regular || made_here(path))) {
    e.layer = Layer::kUpper;
    e.directory = info.directory;
    return e;
  }
  if (gone_.count(path) != 0) return e;
  if (made_here(parent_of(path))) return e;  // the run's own folder holds only its own
  return probe_lower(path);
}

// Through the walk, dir is an existing folder free of links. A missing folder on the way is
// ENOENT, but a missing last name is no error: it gives its path with layer kNone, which the calls
// that create something build on.
OverlayEnv::Resolved OverlayEnv::resolve(const std::string& path, bool follow_last) {
  Resolved r;
  if (path.empty()) {
    r.error = ENOENT;
    return r;
  }
  std::vector<std::string> todo = path_names(path);
  std::reverse(todo.begin(), todo.end());  // taken from the back
  std::string dir = path[0] == '/' ? "/" : lower_.cwd();
  if (dir.empty()) {
    r.error = ENOENT;
    return r;
  }
  const bool wants_directory = path.back() == '/';
  int links = 0;
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    const bool last = todo.empty();
    if (name == ".") continue;
    if (name == "..") {
      // dir has no links left in it, so its parent by name is also its real parent.
      dir = parent_of(dir);
      continue;
    }
    if (name.size() > kMaxNameLength) {
      r.error = ENAMETOOLONG;
      return r;
    }
    std::string here = join_path(dir, name);
    Entry e = probe(here);
    if (e.error != 0) {
      r.error = e.error;
      return r;
    }
    // A link in the middle of a path is followed whatever the caller asked for, and so is a last
    // one with a slash behind it.
    if (e.link && (!last || follow_last || wants_directory)) {
      if (e.target.empty()) {
        if (!last || wants_directory) {
          r.error = e.follow_error;
          return r;
        }
        r.path = here;  // followed to nowhere: the caller decides
        r.entry = e;
        return r;
      }
      if (++links > kMaxLinksInPath) {
        r.error = ELOOP;
        return r;
      }
      // The layer below resolved the whole link; go on from where it leads, through
      // what the layer changed on the way.
      std::vector<std::string> more = path_names(e.target);
      for (auto m = more.rbegin(); m != more.rend(); ++m) todo.push_back(*m);
      dir = "/";
      if (more.empty()) {
        r.path = "/";
        r.entry.layer = Layer::kLower;
        r.entry.directory = true;
        return r;
      }
      continue;
    }
    if (last) {
      r.path = here;
      r.entry = e;
      // A file with a slash behind its name fails, while a missing name passes, so make_directory
      // accepts "new/".
      if (wants_directory && e.layer != Layer::kNone && !e.directory) r.error = ENOTDIR;
      return r;
    }
    if (e.layer == Layer::kNone) {
      r.error = ENOENT;
      return r;
    }
    if (!e.directory) {
      r.error = ENOTDIR;
      return r;
    }
    dir = here;
  }
  // "/" or a path that ends in "." or "..": a folder reached without its name.
  r.path = dir;
  r.entry.layer = made_here(dir) ? Layer::kUpper : Layer::kLower;
  r.entry.directory = true;
  return r;
}

// Asks the lower layer alone, past upper_ and gone_. Callers use it to learn whether a name they
// take away must also be hidden.
bool OverlayEnv::lower_holds(const std::string& path) {
  return probe_lower(path).layer == Layer::kLower;
}

// Making, moving and removing names depends on the permission of the folder, not of the file. A
// folder the run made is not asked about below, where it need not exist.
int OverlayEnv::may_change_entries(const std::string& path) {
  std::string dir = parent_of(path);
  if (made_here(dir)) return 0;
  return lower_.may_write(dir);
}

// Gives a folder of the layer below a bare namesake in memory (and its parents), to
// hold what the run puts into it.
void OverlayEnv::shadow_folders(const std::string& dir) {
  FileInfo info;
  if (upper_.stat(dir, &info) == 0) return;
  // The namesake is not entered in opaque_, so probe still looks below for whatever the run has
  // not put into it.
  static_cast<void>(upper_.put_directory(dir));
}

// Copies a lower file into memory under its path, with its mode and owner: all of its
// bytes, or none when they are to be replaced.
int OverlayEnv::take_up(const std::string& path, bool content) {
  FileInfo info;
  int r = lower_.stat(path, &info);
  if (r < 0) return r;
  if (!info.regular) return -EINVAL;
  std::vector<std::uint8_t> bytes;
  // Without content the copy is empty but still gets the lower mode and owner, as truncating the
  // file in place would leave them.
  if (content) {
    FileResult got = read_host_file(lower_, path, kTakeUpLimit, bytes);
    if (got.step == FileStep::kTooLarge) {
      return refuse(path, "a file too large for the preview would be changed", EFBIG);
    }
    if (!got.done()) return -got.error;
  }
  shadow_folders(parent_of(path));
  if (!upper_.put_file(path, bytes, info.mode) ||
      !upper_.change_owner(path, info.uid, info.gid)) {
    return -EIO;
  }
  FileInfo up;
  // Keyed by memory's inode and not by path, so the identity follows the file through rename and
  // make_link.
  if (upper_.stat(path, &up) == 0) taken_up_[up.inode] = {info.device, info.inode};
  return 0;
}

// Gives a copied file the device and inode it has below, so a caller that compares them before and
// after the first write still sees one file. Files the run created keep memory's numbers.
void OverlayEnv::as_below(FileInfo* info) const {
  auto it = taken_up_.find(info->inode);
  if (it == taken_up_.end() || info->device != 1) return;  // memory's device
  info->device = it->second.first;
  info->inode = it->second.second;
}

// Turns a lower descriptor into one of the file taken up into memory, at the same
// position, for a change made through it.
int OverlayEnv::take_up_open(Open& o) {
  if (probe(o.path).layer != Layer::kLower) {
    // Its name now holds another file: the one behind the descriptor has none here.
    return refuse(o.path, "a file without a name would be changed", EBADF);
  }
  int r = take_up(o.path, true);
  if (r < 0) return r;
  int fd = o.update ? upper_.open_update(o.path) : upper_.open_read(o.path);
  if (fd < 0) return fd;
  std::uint64_t skipped = 0;
  char buf[4096];
  // The new descriptor starts at 0 and is moved on by reading: for position 10000 the reads ask
  // for 4096, 4096 and 1808 bytes.
  while (skipped < o.position) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, o.position - skipped));
    long got = upper_.read(fd, buf, n);
    if (got <= 0) break;
    skipped += static_cast<std::uint64_t>(got);
  }
  // Closed only now that the copy is open and in place, so an earlier failure leaves o on its
  // lower descriptor.
  lower_.close(o.fd);
  o.upper = true;
  o.fd = fd;
  return 0;
}

// A regular file of the layer below, opened through its folder without following a
// link at its name, never made and never waited for (a FIFO put there meanwhile is
// EINVAL); -errno.
int OverlayEnv::open_lower_file(const std::string& path, bool update) {
  int dir = lower_.open_directory(parent_of(path));
  if (dir < 0) return dir;
  const std::string name = base_name(path);
  int fd = update ? lower_.open_update_in(dir, name) : lower_.open_read_in(dir, name);
  lower_.close(dir);
  FileInfo info;
  if (fd >= 0 && (lower_.fstat(fd, &info) != 0 || !info.regular)) {
    lower_.close(fd);
    return -EINVAL;
  }
  return fd;
}

// Records a change that the layer does not carry out and returns the negative error, so a caller
// can return the call itself.
int OverlayEnv::refuse(const std::string& path, const char* what, int error) {
  not_kept_.push_back({path, what});
  return -error;
}

// A negative fd is an error and passes through untouched, so an open call can be wrapped directly.
// The two layers number their descriptors on their own and may give the same number; next_fd_
// keeps the numbers handed out here apart.
int OverlayEnv::add(int fd, bool upper, const std::string& path, bool update) {
  if (fd < 0) return fd;
  Open o;
  o.upper = upper;
  o.fd = fd;
  o.path = path;
  o.update = update;
  int mine = next_fd_++;
  open_[mine] = o;
  return mine;
}

// Null for a number that is not open. The pointer is stale once close() erases the entry.
OverlayEnv::Open* OverlayEnv::descriptor(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

// An unknown descriptor gives an empty path, which the callers turn into EBADF.
std::string OverlayEnv::in(int dir, const std::string& name) {
  Open* o = descriptor(dir);
  return o == nullptr ? std::string() : join_path(o->path, name);
}

bool OverlayEnv::is_link(const std::string& path) {
  Resolved r = resolve(path, false);
  return r.error == 0 && r.exists() && r.entry.link;
}

// --- Env ---

int OverlayEnv::open_read(const std::string& path) {
  Resolved r = resolve(path, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  // After following, an entry that is still a link leads nowhere; follow_error says why.
  if (r.entry.link) return -r.entry.follow_error;
  if (r.entry.layer == Layer::kUpper) return add(upper_.open_read(r.path), true, r.path);
  return add(lower_.open_read(r.path), false, r.path);
}

// A lower file is opened to read and marked as update; the copy waits for the first write, so
// opening alone puts nothing into memory. Permission is asked here, so that a refusal comes at the
// open and not at a later write.
int OverlayEnv::open_update(const std::string& path) {
  Resolved r = resolve(path, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) return -r.entry.follow_error;
  if (r.entry.layer == Layer::kUpper) return add(upper_.open_update(r.path), true, r.path);
  if (r.directory()) return -EISDIR;
  if (int w = lower_.may_write(r.path); w < 0) return w;
  return add(lower_.open_read(r.path), false, r.path, true);
}

int OverlayEnv::open_write(const std::string& path, WriteMode mode) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (r.entry.link) return -ELOOP;  // as the host: a link at the last name is not followed
  if (r.entry.layer == Layer::kUpper) return add(upper_.open_write(r.path, mode), true, r.path);
  if (r.entry.layer == Layer::kLower) {
    if (r.directory()) return -EISDIR;
    if (int w = lower_.may_write(r.path); w < 0) return w;
    // Only appending needs the old bytes. The copy comes before upper_.open_write, which then
    // finds a file with the lower mode and owner instead of making a new one.
    if (int t = take_up(r.path, mode == WriteMode::kAppend); t < 0) return t;
  } else {
    if (int w = may_change_entries(r.path); w < 0) return w;
    shadow_folders(parent_of(r.path));
  }
  return add(upper_.open_write(r.path, mode), true, r.path);
}

// A link at the last name is not followed, so even one that leads nowhere counts as existing and
// gives EEXIST.
int OverlayEnv::create_temporary(const std::string& path) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (r.exists()) return -EEXIST;
  if (int w = may_change_entries(r.path); w < 0) return w;
  shadow_folders(parent_of(r.path));
  return add(upper_.create_temporary(r.path), true, r.path);
}

int OverlayEnv::open_lock_file(const std::string& path, bool* made) {
  *made = false;
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (r.entry.link) return -ELOOP;
  bool gone_below = false;
  // A lock file that exists below is opened there, so a lock on it is taken in the lower layer,
  // where other runs can meet it.
  if (r.entry.layer == Layer::kLower) {
    if (r.directory()) return -EISDIR;
    // Opened below only as it is there, never made: the file may go between the look
    // above and this open, and nothing below is ever created.
    int fd = open_lower_file(r.path, true);
    if (fd != -ENOENT) return add(fd, false, r.path);
    gone_below = true;  // made in memory, as one the layer below never had
  }
  if (r.entry.layer == Layer::kNone || gone_below) {
    if (int w = may_change_entries(r.path); w < 0) return w;
    shadow_folders(parent_of(r.path));
  }
  return add(upper_.open_lock_file(r.path, made), true, r.path);
}

int OverlayEnv::open_below_in(int dir, const std::string& name, bool update, bool* below) {
  *below = false;
  Open* d = descriptor(dir);
  // 0 with *below false means that this way does not apply, and is not a descriptor: open_in then
  // goes by path.
  if (d == nullptr || d->upper) return 0;
  const std::string path = join_path(d->path, name);
  Resolved r = resolve(path, false);
  if (r.error != 0 || !r.exists() || r.entry.layer != Layer::kLower || r.directory()) return 0;
  *below = true;
  if (update) {
    if (int w = lower_.may_write(r.path); w < 0) return w;
  }
  // Opened through the folder's own descriptor and not by path, so the file comes from that folder
  // even if its path has come to lead elsewhere below.
  int fd = lower_.open_read_in(d->fd, name);
  return fd < 0 ? fd : add(fd, false, r.path, update);
}

int OverlayEnv::open_in(int dir, const std::string& name, bool update) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  // Links are refused before either way of opening, because open_read and open_update would follow
  // them.
  if (is_link(path)) return -ELOOP;
  bool below = false;
  int fd = open_below_in(dir, name, update, &below);
  if (below) return fd;
  return update ? open_update(path) : open_read(path);
}

int OverlayEnv::open_read_in(int dir, const std::string& name) {
  return open_in(dir, name, false);
}

int OverlayEnv::open_update_in(int dir, const std::string& name) {
  return open_in(dir, name, true);
}

int OverlayEnv::open_directory_in(int dir, const std::string& name) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  return is_link(path) ? -ELOOP : open_directory(path);
}

int OverlayEnv::make_directory_in(int dir, const std::string& name, unsigned mode) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  return make_directory(path, mode);
}

int OverlayEnv::remove_directory_in(int dir, const std::string& name) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  // A link is no folder here, even one that leads to a folder.
  return is_link(path) ? -ENOTDIR : remove_directory(path);
}

int OverlayEnv::make_link_in(int from_dir, const std::string& from, int to_dir,
                             const std::string& to) {
  std::string a = in(from_dir, from);
  std::string b = in(to_dir, to);
  if (a.empty() || b.empty()) return -EBADF;
  return make_link(a, b);
}

int OverlayEnv::list_in(int dir, std::vector<std::string>* names) {
  Open* o = descriptor(dir);
  if (o == nullptr) return -EBADF;
  return list(o->path, names);
}

int OverlayEnv::create_temporary_in(int dir, const std::string& name, unsigned mode) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  int fd = create_temporary(path);
  if (fd < 0) return fd;
  // Made 0666 less the umask in memory: mode less the umask is what it keeps of that.
  FileInfo info;
  Open* o = descriptor(fd);
  // With 0644 in memory, a mode of 0600 gives 0600, and 0700 gives 0600 too: bits that memory did
  // not set are not added.
  if (upper_.fstat(o->fd, &info) == 0) upper_.set_mode(o->fd, info.mode & mode);
  return fd;
}

int OverlayEnv::stat_in(int dir, const std::string& name, FileInfo* info) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  // Not followed, so a link that leads nowhere is described instead of failing.
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) {
    *info = FileInfo{};  // a link, described as itself: neither a file nor a folder
    info->mode = 0777;
    info->links = 1;
    return 0;
  }
  return stat(path, info);
}

int OverlayEnv::rename_in(int dir, const std::string& from, const std::string& to) {
  std::string a = in(dir, from);
  if (a.empty()) return -EBADF;
  // Both names hang on the same dir, so the check of a covers the second path too.
  return rename(a, in(dir, to));
}

int OverlayEnv::remove_in(int dir, const std::string& name) {
  std::string path = in(dir, name);
  if (path.empty()) return -EBADF;
  return remove_file(path);
}

std::string OverlayEnv::directory_path(int dir) {
  Open* o = descriptor(dir);
  return o == nullptr ? std::string() : o->path;
}

int OverlayEnv::open_directory(const std::string& path) {
  Resolved r = resolve(path, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) return -r.entry.follow_error;
  if (!r.entry.directory) return -ENOTDIR;
  if (r.entry.layer == Layer::kUpper) return add(upper_.open_directory(r.path), true, r.path);
  return add(lower_.open_directory(r.path), false, r.path);
}

long OverlayEnv::read(int fd, void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (o->upper) return upper_.read(o->fd, buf, n);
  long got = lower_.read(o->fd, buf, n);
  // Counted for lower files, because take_up_open has to bring the copy to the same position.
  if (got > 0) o->position += static_cast<std::uint64_t>(got);
  return got;
}

long OverlayEnv::write(int fd, const void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (!o->upper) {
    if (!o->update) return -EBADF;  // opened to read only, as on the host
    // This turns *o into a descriptor of memory, so this write and the later ones go to upper_.
    if (int r = take_up_open(*o); r < 0) return r;
  }
  return upper_.write(o->fd, buf, n);
}

// Written bytes live in memory and have no disk to reach, so only the descriptor is checked.
int OverlayEnv::sync(int fd) { return descriptor(fd) == nullptr ? -EBADF : 0; }

// The result is that of the file itself; the one for lower_lock is dropped.
int OverlayEnv::close(int fd) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  int r = o->upper ? upper_.close(o->fd) : lower_.close(o->fd);
  if (o->lower_lock >= 0) lower_.close(o->lower_lock);
  open_.erase(fd);
  return r;
}

// A file in memory takes two locks, first memory's and then one on the lower file or folder of the
// same name. lower_lock stays open until close(), so later calls use the same descriptor.
int OverlayEnv::lock(int fd, LockMode mode, int wait_ms) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (!o->upper) return lower_.lock(o->fd, mode, wait_ms);
  if (int r = upper_.lock(o->fd, mode, wait_ms); r < 0) return r;
  // Runs below know only the file or folder of that name there.
  if (o->lower_lock < 0) {
    Entry e = probe_lower(o->path);
    if (e.layer == Layer::kLower && !e.link) {
      o->lower_lock =
          e.directory ? lower_.open_directory(o->path) : open_lower_file(o->path, false);
    }
  }
  return o->lower_lock >= 0 ? lower_.lock(o->lower_lock, mode, wait_ms) : 0;
}

int OverlayEnv::stat(const std::string& path, FileInfo* info) {
  Resolved r = resolve(path, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) return -r.entry.follow_error;
  if (r.entry.layer == Layer::kUpper) {
    int u = upper_.stat(r.path, info);
    // Size and mode come from memory; as_below replaces only device and inode.
    if (u == 0) as_below(info);
    return u;
  }
  return lower_.stat(r.path, info);
}

int OverlayEnv::fstat(int fd, FileInfo* info) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (!o->upper) return lower_.fstat(o->fd, info);
  int r = upper_.fstat(o->fd, info);
  if (r == 0) as_below(info);
  return r;
}

// The descriptor of the file of memory behind fd, a lower file taken up for a change
// of its mode or owner (`what`, for a folder, which stays below); or -errno.
int OverlayEnv::upper_for_attributes(int fd, const char* what) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (!o->upper) {
    FileInfo info;
    // A folder cannot be taken up, so its change is refused and recorded. A regular file is copied
    // even when it was opened to read, since a change of attributes does not need a descriptor
    // open for writing.
    if (lower_.fstat(o->fd, &info) == 0 && !info.regular) return refuse(o->path, what, EPERM);
    if (int r = take_up_open(*o); r < 0) return r;
  }
  return o->fd;
}

int OverlayEnv::set_mode(int fd, unsigned mode) {
  int mine = upper_for_attributes(fd, "the mode of a folder of the file system would be changed");
  return mine < 0 ? mine : upper_.set_mode(mine, mode);
}

int OverlayEnv::set_owner(int fd, unsigned uid, unsigned gid) {
  int mine = upper_for_attributes(fd, "the owner of a folder of the file system would be changed");
  return mine < 0 ? mine : upper_.set_owner(mine, uid, gid);
}

int OverlayEnv::may_write(const std::string& path) {
  Resolved r = resolve(path, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) return -r.entry.follow_error;
  if (r.entry.layer == Layer::kUpper) return 0;  // the run's own
  return lower_.may_write(r.path);
}

// A move happens in memory: a lower file is copied up, renamed there, and its old name hidden.
// Moving lower /a to a new /b leaves /b in upper_ and /a in gone_, which changes() lists as /b
// created and /a deleted.
int OverlayEnv::rename(const std::string& from, const std::string& to) {
  Resolved a = resolve(from, false);
  if (a.error != 0) return -a.error;
  if (!a.exists()) return -ENOENT;
  Resolved b = resolve(to, false);
  if (b.error != 0) return -b.error;
  if (int w = may_change_entries(a.path); w < 0) return w;
  if (int w = may_change_entries(b.path); w < 0) return w;
  // The same place, perhaps spelled in two ways: there is nothing to copy up or to hide.
  if (a.path == b.path) return 0;
  if (a.directory()) {
    // A folder cannot move into itself, as /a to /a/b.
    if (below(b.path, a.path)) return -EINVAL;
    if (b.exists() && !b.directory()) return -ENOTDIR;
    if (b.exists()) {
      std::vector<std::string> inside;
      // list joins both layers, so a lower folder whose files the run removed counts as empty.
      if (list(b.path, &inside) == 0 && !inside.empty()) return -ENOTEMPTY;
    }
    if (a.entry.layer == Layer::kLower) {
      // Only folders the run made can move. EXDEV is what a rename between file systems gives, and
      // a caller can answer it by copying.
      return refuse(a.path, "a folder of the file system would be moved", EXDEV);
    }
  } else if (b.directory()) {
    return -EISDIR;
  }
  if (a.entry.link) return refuse(a.path, "a link of the file system would be moved", EXDEV);
  if (a.entry.layer == Layer::kLower) {
    if (int t = take_up(a.path, true); t < 0) return t;
  }
  shadow_folders(parent_of(b.path));
  if (b.directory() && b.entry.layer == Layer::kLower) {
    static_cast<void>(upper_.erase(b.path));  // its bare namesake, empty
  }
  if (int r = upper_.rename(a.path, b.path); r < 0) return r;
  // Also needed when the file moved was already in memory, as a lower file it covered would show
  // again. It comes after the rename, so a failure hides nothing.
  if (lower_holds(a.path)) gone_.insert(a.path);
  if (a.directory()) {
    // The run's folders below it move with it.
    std::set<std::string> moved;
    // Moving /a to /b turns /a/x into /b/x. The new names are gathered apart, so the loop does not
    // meet one it has just made.
    for (auto it = opaque_.begin(); it != opaque_.end();) {
      if (*it == a.path || below(*it, a.path)) {
        moved.insert(b.path + it->substr(a.path.size()));
        it = opaque_.erase(it);
      } else {
        ++it;
      }
    }
    opaque_.insert(moved.begin(), moved.end());
  }
  return 0;
}

int OverlayEnv::make_link(const std::string& existing, const std::string& path) {
  Resolved a = resolve(existing, false);
  if (a.error != 0) return -a.error;
  if (!a.exists()) return -ENOENT;
  if (a.directory()) return -EPERM;
  Resolved b = resolve(path, false);
  if (b.error != 0) return -b.error;
  if (b.exists()) return -EEXIST;
  if (int w = may_change_entries(b.path); w < 0) return w;
  if (a.entry.link) return refuse(a.path, "a link of the file system would be linked", EXDEV);
  if (a.entry.layer == Layer::kLower) {
    // Both names have to share one file, so the existing one must be in memory before upper_ can
    // link it.
    if (int t = take_up(a.path, true); t < 0) return t;
  }
  shadow_folders(parent_of(b.path));
  if (int r = upper_.make_link(a.path, b.path); r < 0) return r;
  return 0;
}

int OverlayEnv::make_directory(const std::string& path, unsigned mode) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (r.exists()) return -EEXIST;
  if (int w = may_change_entries(r.path); w < 0) return w;
  shadow_folders(parent_of(r.path));
  static_cast<void>(upper_.erase(r.path));  // a bare namesake of a folder removed below
  if (int m = upper_.make_directory(r.path, mode); m < 0) return m;
  // Marks the folder as the run's own, so nothing of a removed lower folder with that name shows
  // through. It is set only once memory has made the folder.
  opaque_.insert(r.path);
  return 0;
}

int OverlayEnv::remove_file(const std::string& path) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.directory()) return -EISDIR;
  if (int w = may_change_entries(r.path); w < 0) return w;
  if (r.entry.layer == Layer::kUpper) {
    if (int u = upper_.remove_file(r.path); u < 0) return u;
  }
  // A file in memory may cover a lower one; without this mark the lower file would come back into
  // view.
  if (lower_holds(r.path)) gone_.insert(r.path);
  return 0;
}

int OverlayEnv::remove_directory(const std::string& path) {
  Resolved r = resolve(path, false);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (!r.directory()) return -ENOTDIR;
  // resolve drops a last dot, so the path has to be checked as it was spelled.
  if (path.ends_with("/.") || path == ".") return -EINVAL;
  if (r.path == "/") return -EBUSY;
  std::vector<std::string> inside;
  if (int l = list(r.path, &inside); l < 0) return l;
  if (!inside.empty()) return -ENOTEMPTY;
  if (int w = may_change_entries(r.path); w < 0) return w;
  static_cast<void>(upper_.erase(r.path));  // the run's folder, or a bare namesake
  // The mark goes with the folder, but entries of gone_ for files inside it stay, so changes()
  // still lists them as deleted.
  opaque_.erase(r.path);
  if (lower_holds(r.path)) gone_.insert(r.path);
  return 0;
}

int OverlayEnv::list(const std::string& dir, std::vector<std::string>* names) {
  Resolved r = resolve(dir, true);
  if (r.error != 0) return -r.error;
  if (!r.exists()) return -ENOENT;
  if (r.entry.link) return -r.entry.follow_error;
  if (!r.entry.directory) return -ENOTDIR;
  // Nothing below belongs to a folder the run made, so there is nothing to join.
  if (r.entry.layer == Layer::kUpper) return upper_.list(r.path, names);
  std::vector<std::string> found;
  if (int l = lower_.list(r.path, &found); l < 0) return l;
  // With a and b below, b gone, and a and c in memory, the result is a, c: seen keeps a from
  // coming twice. A name that is gone but was written again comes from memory's list.
  std::set<std::string> seen;
  names->clear();
  for (const std::string& n : found) {
    if (gone_.count(join_path(r.path, n)) == 0 && seen.insert(n).second) names->push_back(n);
  }
  FileInfo info;
  std::vector<std::string> mine;
  if (upper_.stat(r.path, &info) == 0 && upper_.list(r.path, &mine) == 0) {
    for (const std::string& n : mine) {
      if (seen.insert(n).second) names->push_back(n);
    }
  }
  return 0;
}

std::string OverlayEnv::getenv(const std::string& name) { return lower_.getenv(name); }

std::string OverlayEnv::cwd() { return lower_.cwd(); }

// An empty string stands for failure, which includes a link that leads nowhere.
std::string OverlayEnv::real_path(const std::string& path) {
  Resolved r = resolve(path, true);
  if (r.error != 0 || !r.exists() || r.entry.link) return std::string();
  return r.path;
}

int OverlayEnv::pid() { return lower_.pid(); }

// --- what the run changed ---

bool OverlayEnv::same_as_lower(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Only content counts, not mode or owner, and a different size settles it without reading.
  FileInfo info;
  if (lower_.stat(path, &info) != 0 || info.size != bytes.size()) return false;
  int fd = lower_.open_read(path);
  if (fd < 0) return false;
  std::size_t at = 0;
  bool same = true;
  std::uint8_t buf[65536];
  while (same) {
    long got = lower_.read(fd, buf, sizeof buf);
    if (got <= 0) {
      // The end of the file is a match only at the full length; a read error counts as a
      // difference.
      same = got == 0 && at == bytes.size();
      break;
    }
    std::size_t n = static_cast<std::size_t>(got);
    // The bound is tested first, so memcmp stays inside bytes even if the file has grown since
    // stat.
    same = at + n <= bytes.size() && std::memcmp(buf, bytes.data() + at, n) == 0;
    at += n;
  }
  lower_.close(fd);
  return same;
}

std::vector<LayerChange> OverlayEnv::changes() {
  std::vector<LayerChange> out;
  for (const auto& [relative, bytes] : upper_.files("/")) {
    std::string path = "/" + relative;
    // A lock file holds nothing and is no change of the run's (see directory_lock.h).
    if (last_name(path) == kLockFileName) continue;
    FileInfo info;
    bool regular_below = lower_.stat(path, &info) == 0 && info.regular;
    // A file that was copied up but still holds the same bytes is not listed, so a change of mode
    // alone does not appear.
    if (!regular_below) out.push_back({path, LayerEffect::kCreated});
    else if (!same_as_lower(path, bytes)) out.push_back({path, LayerEffect::kChanged});
  }
  for (const std::string& path : gone_) {
    FileInfo info;
    if (upper_.stat(path, &info) == 0 && info.regular) continue;  // another file in its place
    // Removed folders and links that lead nowhere are not listed, since stat must find a regular
    // file below.
    if (lower_.stat(path, &info) == 0 && info.regular) out.push_back({path, LayerEffect::kDeleted});
  }
  // Deleted paths were added after the others; sorting brings them into one order by path.
  std::sort(out.begin(), out.end(),
            [](const LayerChange& a, const LayerChange& b) { return a.path < b.path; });
  return out;
}

}  // namespace qz
