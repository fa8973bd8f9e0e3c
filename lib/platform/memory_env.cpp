/*
 * Keeps a whole file system in memory and answers the Env calls from it as Linux would, with a
 * negative errno on failure. Directory entries and descriptors share ownership of the nodes, so an
 * open file outlives its last name and a hard link is a second entry with the same node. Calls by
 * path go through find, which resolves links and checks search permission; calls in a directory
 * start at an open descriptor and look up one entry, never following a link. For power-loss tests
 * the order is track_durability, the run, cut_power to freeze the tree, then power_back as often
 * as wanted, each time restarting from that same cut.
 */
#include "lib/platform/memory_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/platform/replace_file.h"

namespace qz {
namespace {

constexpr int kFile = 0;
constexpr int kDirectory = 1;
constexpr int kSymlink = 2;

// The names {"a", "b"} give "/a/b", and no names at all give "/", the root.
std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& n : names) path += "/" + n;
  return path.empty() ? "/" : path;
}

}  // namespace

// One file, directory or symbolic link. It does not know its own name: names live in the entries
// of the directories that hold it.
struct MemoryEnv::Node {
  int kind = kFile;
  unsigned mode = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  // How many entries name a file. It can reach 0 while a descriptor still holds the node, whose
  // data then stays readable and writable through it.
  unsigned links = 1;
  // With the fixed device number that fill reports, this tells whether two names are one file.
  // Copies of the tree keep it.
  std::uint64_t inode = 0;
  std::vector<std::uint8_t> data;               // a file's bytes
  std::map<std::string, NodePtr> entries;       // a directory's names
  std::string target;                           // where a symbolic link points
  // What a power loss leaves, while durability is tracked: what the last sync made
  // durable (a node made since and never synced: nothing).
  std::vector<std::uint8_t> synced_data;
  // These pointers keep a removed or replaced file's node alive until the directory is synced, so
  // that power_back can bring the old name back.
  std::map<std::string, NodePtr> synced_entries;
};

// What a descriptor stands for. The position and the lock belong to the descriptor, not to the
// file, so two opens of one file move apart and can lock each other out.
struct MemoryEnv::Open {
  NodePtr node;
  std::uint64_t position = 0;
  bool read = false;
  bool write = false;
  bool append = false;
  bool locked = false;
  LockMode lock = LockMode::kShared;
};

// Where a path leads: the directory that holds (or would hold) its last name, that
// name, and what it names (null when nothing). error is an errno when the way there
// is broken; path is the absolute path with links resolved.
struct MemoryEnv::Found {
  // A missing last name is no error: error stays 0, node is null and parent is set. Callers test
  // error first, then node, and may create the entry in parent.
  int error = 0;
  NodePtr parent;
  std::string name;
  NodePtr node;
  std::vector<std::string> path;
};

MemoryEnv::MemoryEnv() { root_ = make_node(kDirectory, 0755); }

MemoryEnv::~MemoryEnv() = default;

// The new node belongs to the current user and is in no directory yet; its link count of 1 counts
// the name that the caller is about to give it.
MemoryEnv::NodePtr MemoryEnv::make_node(int kind, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->mode = mode & 07777;
  node->uid = uid_;
  node->gid = gid_;
  node->inode = next_inode_++;
  return node;
}

// want is the usual 4 (read), 2 (write) and 1 (search) added up, and all its bits must be granted.
// Only the first class that fits decides: an owner with mode 0077 is refused although others are
// let in. With mode 0640 a member of the group gets 0640 >> 3 = 064, which grants 4 but not 2.
bool MemoryEnv::allowed(const Node& node, unsigned want) const {
  if (uid_ == 0) return true;
  unsigned bits = node.uid == uid_ ? node.mode >> 6 : node.gid == gid_ ? node.mode >> 3 : node.mode;
  return (bits & want) == want;
}

// Walks the path name by name, keeping the directories passed in nodes and their names in names.
// nodes has one more element than names, the root, and the two grow and shrink together; the
// resolved path and the parent at the end rest on that.
MemoryEnv::Found MemoryEnv::find(const std::string& path, bool follow_last) {
  Found f;
  if (path.empty()) {
    f.error = ENOENT;
    return f;
  }
  std::vector<std::string> todo = path_names(path);
  std::reverse(todo.begin(), todo.end());  // taken from the back
  std::vector<NodePtr> nodes{root_};
  std::vector<std::string> names;
  if (path[0] != '/') {
    // cwd_ is stored with its links resolved, so these names are followed as plain directories,
    // without permission checks. When the directory was removed since, relative paths fail with
    // ENOENT.
    for (const std::string& n : path_names(cwd_)) {
      auto it = nodes.back()->entries.find(n);
      if (it == nodes.back()->entries.end() || it->second->kind != kDirectory) {
        f.error = ENOENT;
        return f;
      }
      nodes.push_back(it->second);
      names.push_back(n);
    }
  }
  const bool wants_directory = path.back() == '/';
  int links = 0;
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    const NodePtr& dir = nodes.back();
    if (dir->kind != kDirectory) {
      f.error = ENOTDIR;
      return f;
    }
    // Search permission is needed on the directory before a name is looked up in it, and for "."
    // and ".." as well.
    if (!allowed(*dir, 1)) {
      f.error = EACCES;
      return f;
    }
    if (name == "." || name == "..") {
      // At the root ".." stays where it is. Since links were resolved on the way, ".." after a
      // link leads to the parent of the link's target, not of the link.
      if (name == ".." && nodes.size() > 1) {
        nodes.pop_back();
        names.pop_back();
      }
      if (!todo.empty()) continue;
      break;
    }
    if (name.size() > kMaxNameLength) {
      f.error = ENAMETOOLONG;
      return f;
    }
    auto it = dir->entries.find(name);
    NodePtr next = it == dir->entries.end() ? nullptr : it->second;
    const bool last = todo.empty();
    // A link in the middle of a path is followed in any case, one at the end only when the caller
    // asks or the path ends in a slash, which demands a directory.
    if (next != nullptr && next->kind == kSymlink && (!last || follow_last || wants_directory)) {
      // The count runs over the whole path, not per link, so that links pointing at each other end
      // in ELOOP instead of looping for ever.
      if (++links > kMaxLinksInPath) {
        f.error = ELOOP;
        return f;
      }
      std::vector<std::string> more = path_names(next->target);
      // An absolute target starts again at the root; a relative one goes on from the directory
      // that holds the link, which is still at the back of nodes.
      if (!next->target.empty() && next->target[0] == '/') {
        nodes.resize(1);
        names.clear();
      }
      // A target without names, such as "/", ends at the directory itself; the "." lets that
      // directory pass the same search check as any other step.
      if (more.empty() && last) more.push_back(".");
      for (auto m = more.rbegin(); m != more.rend(); ++m) todo.push_back(*m);
      continue;
    }
    if (last) {
      f.parent = dir;
      f.name = name;
      f.node = next;
      f.path = names;
      f.path.push_back(name);
      if (next != nullptr && wants_directory && next->kind != kDirectory) f.error = ENOTDIR;
      return f;
    }
    if (next == nullptr) {
      f.error = ENOENT;
      return f;
    }
    nodes.push_back(next);
    names.push_back(name);
  }
  // "/" itself, or a path that ends in "." or "..": a directory reached without its name.
  f.node = nodes.back();
  f.path = names;
  if (nodes.size() > 1) {
    f.parent = nodes[nodes.size() - 2];
    f.name = names.back();
  }
  return f;
}

// For calls that add, remove or rename an entry: 0 when the user may, else the negative errno.
// Changing entries takes write and search (3) on the directory that holds the name; the bits of
// the named file do not matter.
int MemoryEnv::may_change_entries(const Found& f) const {
  if (f.error != 0) return -f.error;
  if (f.parent == nullptr) return -EBUSY;  // the root
  if (!allowed(*f.parent, 3)) return -EACCES;
  return 0;
}

// The caller has checked the permissions already; later changes of mode do not take away what the
// descriptor may do. Numbers are not reused, so a descriptor kept past its close gets EBADF
// instead of reaching another file.
int MemoryEnv::open_descriptor(const NodePtr& node, bool read, bool write, bool append) {
  auto o = std::make_unique<Open>();
  o->node = node;
  o->read = read;
  o->write = write;
  o->append = append;
  int fd = next_fd_++;
  open_[fd] = std::move(o);
  return fd;
}

MemoryEnv::Open* MemoryEnv::descriptor(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : it->second.get();
}

// The directory open at dir, for the calls that work on one entry of it. Search permission is
// checked again at each call, not only when the directory was opened. The pointer is null exactly
// when *error is set.
MemoryEnv::Node* MemoryEnv::held_directory(int dir, int* error) {
  Open* o = descriptor(dir);
  *error = o == nullptr                   ? EBADF
           : o->node->kind != kDirectory    ? ENOTDIR
           : !allowed(*o->node, 1)          ? EACCES
                                            : 0;
  return *error == 0 ? o->node.get() : nullptr;
}

// Searches the tree depth first for a directory and leaves its names in *names; on failure *names
// is as it was. A directory has a single name, since links to directories are refused, so the
// first path found is the only one.
bool MemoryEnv::path_to(const Node* target, const NodePtr& from,
                        std::vector<std::string>* names) const {
  if (from.get() == target) return true;
  for (const auto& [name, child] : from->entries) {
    if (child->kind != kDirectory) continue;
    names->push_back(name);
    if (path_to(target, child, names)) return true;
    names->pop_back();
  }
  return false;
}

// --- setting up and looking ---

void MemoryEnv::set_variable(const std::string& name, const std::string& value) {
  if (value.empty()) variables_.erase(name);
  else variables_[name] = value;
}

// Stores the path with its links resolved, which the walk in find relies on when it starts from
// cwd_.
bool MemoryEnv::set_cwd(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0 || f.node == nullptr || f.node->kind != kDirectory) return false;
  cwd_ = joined(f.path);
  return true;
}

void MemoryEnv::set_umask(unsigned mask) { umask_ = mask & 0777; }

void MemoryEnv::set_user(unsigned uid, unsigned gid) {
  uid_ = uid;
  gid_ = gid;
}

void MemoryEnv::set_pid(int pid) { pid_ = pid; }

// Makes the directories before the last name of path (0755, the user's); the directory
// that is to hold it, with *name set, or null when something else is in the way.
MemoryEnv::NodePtr MemoryEnv::make_parents(const std::string& path, std::string* name) {
  std::vector<std::string> parts = path_names(path);
  if (parts.empty()) return nullptr;
  *name = parts.back();
  parts.pop_back();
  // The user is put aside for the walk and must be set again before any return, so the loop below
  // leaves by break.
  const unsigned uid = uid_;
  uid_ = 0;  // past the permission bits
  Found f = find(path[0] == '/' ? "/" : cwd_, true);
  for (const std::string& part : parts) {
    if (f.error != 0 || f.node == nullptr || f.node->kind != kDirectory) break;
    // The path is built anew from the resolved one at each step, so a link to a directory among
    // the parents is followed and the next part is made in its target.
    f = find(joined(f.path) + "/" + part, true);
    if (f.error == 0 && f.node == nullptr && f.parent != nullptr) {
      f.node = make_node(kDirectory, 0755);
      // make_node has given the directory to user 0, who stands in during the walk.
      f.node->uid = uid;
      f.parent->entries[f.name] = f.node;
    }
  }
  uid_ = uid;
  if (f.error != 0 || f.node == nullptr || f.node->kind != kDirectory) return nullptr;
  return f.node;
}

// An existing file is changed in place, so its other names and its open descriptors see the new
// bytes. The synced state is not touched: while durability is tracked, the new bytes count as not
// yet on the disk.
bool MemoryEnv::put_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         unsigned mode) {
  std::string name;
  NodePtr dir = make_parents(path, &name);
  if (dir == nullptr || name == "." || name == "..") return false;
  // For a missing name this puts a null entry into the directory. It is filled below, and the
  // return in between is only taken for an entry that was there before.
  NodePtr& node = dir->entries[name];
  if (node != nullptr && node->kind != kFile) return false;
  if (node == nullptr) node = make_node(kFile, mode);
  node->data = bytes;
  node->mode = mode & 07777;
  return true;
}

bool MemoryEnv::put_directory(const std::string& path, unsigned mode) {
  std::string name;
  NodePtr dir = make_parents(path, &name);
  // No parent is also the answer for a path without names; "/" is there already and counts as
  // success, while its mode is left alone.
  if (dir == nullptr) return find(path, true).node == root_;
  NodePtr& node = dir->entries[name];
  if (node != nullptr && node->kind != kDirectory) return false;
  if (node == nullptr) node = make_node(kDirectory, mode);
  node->mode = mode & 07777;
  return true;
}

// The target is stored as given and not looked up, so a dangling link can be made. A name already
// taken is refused.
bool MemoryEnv::put_symlink(const std::string& target, const std::string& path) {
  std::string name;
  NodePtr dir = make_parents(path, &name);
  if (dir == nullptr || dir->entries.count(name) != 0) return false;
  NodePtr node = make_node(kSymlink, 0777);
  node->target = target;
  dir->entries[name] = node;
  return true;
}

bool MemoryEnv::change_mode(const std::string& path, unsigned mode) {
  Found f = find(path, true);
  if (f.error != 0 || f.node == nullptr) return false;
  f.node->mode = mode & 07777;
  return true;
}

bool MemoryEnv::change_owner(const std::string& path, unsigned uid, unsigned gid) {
  Found f = find(path, true);
  if (f.error != 0 || f.node == nullptr) return false;
  f.node->uid = uid;
  f.node->gid = gid;
  return true;
}

// Removes the entry without asking for write permission on its directory, and a directory goes
// with all that is in it. A link at the path is removed itself.
bool MemoryEnv::erase(const std::string& path) {
  Found f = find(path, false);
  if (f.error != 0 || f.node == nullptr || f.parent == nullptr) return false;
  f.parent->entries.erase(f.name);
  --f.node->links;
  return true;
}

// The file's own read bit is not asked for, but the user must be able to search the directories on
// the way.
bool MemoryEnv::read_file(const std::string& path, std::vector<std::uint8_t>* bytes) {
  Found f = find(path, true);
  if (f.error != 0 || f.node == nullptr || f.node->kind != kFile) return false;
  *bytes = f.node->data;
  return true;
}

// Follows links, so a link whose target is missing does not exist.
bool MemoryEnv::exists(const std::string& path) {
  Found f = find(path, true);
  return f.error == 0 && f.node != nullptr;
}

// The files below dir by relative path: for "/w", the file /w/a/b has the key "a/b". A file with
// two names appears under both; symbolic links and empty directories leave no trace.
std::map<std::string, std::vector<std::uint8_t>> MemoryEnv::files(const std::string& dir) {
  std::map<std::string, std::vector<std::uint8_t>> out;
  Found top = find(dir, true);
  if (top.error != 0 || top.node == nullptr || top.node->kind != kDirectory) return out;
  std::vector<std::pair<std::string, NodePtr>> todo{{"", top.node}};
  while (!todo.empty()) {
    auto [prefix, node] = todo.back();
    todo.pop_back();
    for (const auto& [name, child] : node->entries) {
      std::string relative = prefix.empty() ? name : prefix + "/" + name;
      if (child->kind == kDirectory) todo.emplace_back(relative, child);
      if (child->kind == kFile) out[relative] = child->data;
    }
  }
  return out;
}

std::size_t MemoryEnv::open_descriptors() const { return open_.size(); }

// --- power loss ---

namespace {

// A copy of the tree below node, each node copied once, so that hard links stay links.
template <class NodePtr>
NodePtr copied(const NodePtr& node, std::map<const void*, NodePtr>* copies) {
  // Found before means copied before: the second name of a file gets the same copy, so the link
  // stays a link.
  auto [it, made] = copies->try_emplace(node.get());
  if (!made) return it->second;
  auto copy = std::make_shared<typename NodePtr::element_type>(*node);
  // The copy is noted before its children are visited, because live and synced entries together
  // can form a loop. Move /a/b to /b and then /a to /b/a, with no sync: a's synced entries still
  // name b, and b's live entries name a.
  it->second = copy;
  for (auto* entries : {&copy->entries, &copy->synced_entries}) {
    for (auto& [name, child] : *entries) child = copied(child, copies);
  }
  return copy;
}

}  // namespace

// Lists each node once with the first path found to it, through live or synced entries, the
// nearest to the root first. Entries are sorted by name, so the order is the same at each call for
// the same tree; the directory indexes rest on that.
std::vector<std::pair<MemoryEnv::NodePtr, std::string>> MemoryEnv::reachable(
    const NodePtr& root) {
  std::vector<std::pair<NodePtr, std::string>> out{{root, "/"}};
  std::map<const Node*, bool> seen{{root.get(), true}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A copy and not a reference: out grows in the loop below and may move its elements.
    const auto [node, path] = out[i];
    for (const auto* entries : {&node->entries, &node->synced_entries}) {
      for (const auto& [name, child] : *entries) {
        if (seen.emplace(child.get(), true).second) {
          out.emplace_back(child, path == "/" ? "/" + name : path + "/" + name);
        }
      }
    }
  }
  return out;
}

// Takes the tree as it stands as being on the disk, and forgets an earlier cut.
void MemoryEnv::track_durability() {
  durability_ = true;
  cut_ = nullptr;
  for (const auto& [node, path] : reachable(root_)) {
    node->synced_data = node->data;
    node->synced_entries = node->entries;
  }
}

// Freezes live and synced state together in a copy. The running tree goes on unchanged, and what
// it does later does not reach the cut.
void MemoryEnv::cut_power() {
  std::map<const void*, NodePtr> copies;
  cut_ = copied(root_, &copies);
}

std::vector<std::string> MemoryEnv::unsynced_directories() const {
  std::vector<std::string> out;
  if (cut_ == nullptr) return out;
  for (const auto& [node, path] : reachable(cut_)) {
    // The maps are equal when the same names lead to the same nodes, so new bytes in a file do not
    // make its directory unsynced.
    if (node->entries != node->synced_entries) out.push_back(path);
  }
  return out;
}

// index counts the same nodes in the same order as unsynced_directories lists them; past the end
// the answer is null. The condition here must stay the same as there.
MemoryEnv::Node* MemoryEnv::unsynced_directory(std::size_t index) const {
  if (cut_ == nullptr) return nullptr;
  for (const auto& [node, path] : reachable(cut_)) {
    if (node->entries != node->synced_entries && index-- == 0) return node.get();
  }
  return nullptr;
}

std::vector<std::string> MemoryEnv::unsynced_entries(std::size_t directory) const {
  std::vector<std::string> out;
  const Node* dir = unsynced_directory(directory);
  if (dir == nullptr) return out;
  // Both maps are walked, since a removed name is only in the synced one and a new name only in
  // the live one. A name that changed its node is in both, hence the search in out before adding
  // it.
  for (const auto* entries : {&dir->entries, &dir->synced_entries}) {
    for (const auto& [name, child] : *entries) {
      auto now = dir->entries.find(name);
      auto then = dir->synced_entries.find(name);
      bool differs = now == dir->entries.end() || then == dir->synced_entries.end() ||
                     now->second != then->second;
      if (differs && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
  }
  return out;
}

// Restarts from the cut with the chosen losses applied to a fresh copy, so the cut can serve again
// for the next case. Under kData names survive but unsynced bytes do not: a file written without
// sync and renamed over a table leaves that table with no bytes.
void MemoryEnv::power_back(Lost lost, std::size_t directory, const std::string& entry) {
  if (cut_ == nullptr) return;
  const Node* one = unsynced_directory(directory);
  std::map<const void*, NodePtr> copies;
  NodePtr root = copied(cut_, &copies);
  // directory was counted in the cut, but the losses go into its copy, so the node is translated.
  // With an index past the end no node matches: kOneDirectory then loses nothing, and
  // kAllButOneDirectory loses the entries of all.
  const Node* one_copy = one == nullptr ? nullptr : copies.at(one).get();
  const bool data_lost = lost == Lost::kAll || lost == Lost::kData ||
                         lost == Lost::kAllButOneDirectory;
  // Every node first: a directory's lost entries may be the only way to another node.
  for (const auto& [node, path] : reachable(root)) {
    const bool is_one = node.get() == one_copy;
    const bool entries_lost = lost == Lost::kAll || (lost == Lost::kOneDirectory && is_one) ||
                              (lost == Lost::kAllButOneDirectory && !is_one);
    if (data_lost) node->data = node->synced_data;
    if (entries_lost) node->entries = node->synced_entries;
    if (lost == Lost::kOneEntry && is_one) {
      // Only this one name goes back to its synced state: a name made since disappears, and one
      // removed or replaced since leads to its old node again.
      auto then = node->synced_entries.find(entry);
      if (then == node->synced_entries.end()) node->entries.erase(entry);
      else node->entries[entry] = then->second;
    }
  }
  // After a restart, what is on the disk is durable; a file has as many links as names.
  for (const auto& [node, path] : reachable(root)) {
    // Cleared in a pass of its own, so that the next reachable follows live entries only and names
    // that were lost are not counted as links.
    node->synced_entries.clear();
    if (node->kind == kFile) node->links = 0;
  }
  for (const auto& [node, path] : reachable(root)) {
    for (const auto& [name, child] : node->entries) {
      if (child->kind == kFile) ++child->links;
    }
    node->synced_data = node->data;
    node->synced_entries = node->entries;
  }
  root_ = root;
  // No descriptor survives the restart, and the locks go with them.
  open_.clear();
}

// Takes over the tree, the cut and the tracking, but not the user, umask, variables or working
// directory.
void MemoryEnv::copy_disk_from(const MemoryEnv& other) {
  std::map<const void*, NodePtr> copies;
  root_ = copied(other.root_, &copies);
  cut_ = other.cut_ == nullptr ? nullptr : copied(other.cut_, &copies);
  durability_ = other.durability_;
  // New nodes must not get an inode number that a copied node carries, or two files would pass for
  // one.
  next_inode_ = std::max(next_inode_, other.next_inode_);
  open_.clear();
}

// --- Env ---

int MemoryEnv::open_read(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  // A directory can be opened this way too; only read refuses it, with EISDIR. read_host_file
  // relies on this when it asks fstat whether it opened a directory.
  if (!allowed(*f.node, 4)) return -EACCES;
  return open_descriptor(f.node, true, false, false);
}

int MemoryEnv::open_update(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  if (f.node->kind == kDirectory) return -EISDIR;
  if (!allowed(*f.node, 6)) return -EACCES;
  return open_descriptor(f.node, true, true, false);
}

// Opens or creates a file without following a link at the name, which gives ELOOP. want is checked
// only for a file that was there: a new one opens whatever its mode. With the umask 022, mode 0666
// becomes 0666 & ~022 = 0644.
int MemoryEnv::open_or_make(const std::string& path, unsigned mode, unsigned want, bool* made,
                            NodePtr* node) {
  *made = false;
  Found f = find(path, false);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) {
    if (f.parent == nullptr) return -ENOENT;
    if (!allowed(*f.parent, 3)) return -EACCES;
    *made = true;
    f.node = make_node(kFile, mode & ~umask_);
    f.parent->entries[f.name] = f.node;
  } else {
    if (f.node->kind == kSymlink) return -ELOOP;
    if (f.node->kind == kDirectory) return -EISDIR;
    if (!allowed(*f.node, want)) return -EACCES;
  }
  *node = f.node;
  return 0;
}

int MemoryEnv::open_write(const std::string& path, WriteMode mode) {
  bool made = false;
  NodePtr node;
  if (int r = open_or_make(path, 0666, 2, &made, &node); r != 0) return r;
  if (!made && mode == WriteMode::kTruncate) node->data.clear();
  return open_descriptor(node, false, true, mode == WriteMode::kAppend);
}

// The name must be free: a link there, even a dangling one, gives EEXIST.
int MemoryEnv::create_temporary(const std::string& path) {
  Found f = find(path, false);
  if (f.error != 0) return -f.error;
  if (f.node != nullptr) return -EEXIST;
  if (f.parent == nullptr) return -ENOENT;
  if (!allowed(*f.parent, 3)) return -EACCES;
  f.node = make_node(kFile, 0666 & ~umask_);
  f.parent->entries[f.name] = f.node;
  return open_descriptor(f.node, true, true, false);
}

int MemoryEnv::open_directory(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  if (f.node->kind != kDirectory) return -ENOTDIR;
  if (!allowed(*f.node, 4)) return -EACCES;
  return open_descriptor(f.node, false, false, false);
}

int MemoryEnv::open_lock_file(const std::string& path, bool* made) {
  NodePtr node;
  if (int r = open_or_make(path, 0600, 6, made, &node); r != 0) return r;
  return open_descriptor(node, true, true, false);
}

// The lookup for opens in a directory. Names are compared as they stand: "." and ".." are no
// entries, and a name with a slash is not split, so nothing outside the directory can be reached.
int MemoryEnv::entry_in(int dir, const std::string& name, NodePtr* node) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  auto it = d->entries.find(name);
  if (it == d->entries.end()) return -ENOENT;
  if (it->second->kind == kSymlink) return -ELOOP;
  *node = it->second;
  return 0;
}

int MemoryEnv::open_in(int dir, const std::string& name, bool update) {
  NodePtr node;
  if (int r = entry_in(dir, name, &node); r != 0) return r;
  if (update && node->kind == kDirectory) return -EISDIR;
  if (!allowed(*node, update ? 6 : 4)) return -EACCES;
  return open_descriptor(node, true, update, false);
}

int MemoryEnv::open_read_in(int dir, const std::string& name) { return open_in(dir, name, false); }

int MemoryEnv::open_update_in(int dir, const std::string& name) {
  return open_in(dir, name, true);
}

int MemoryEnv::create_temporary_in(int dir, const std::string& name, unsigned mode) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  if (d->entries.count(name) != 0) return -EEXIST;
  if (!allowed(*d, 3)) return -EACCES;
  NodePtr node = make_node(kFile, mode & ~umask_);
  d->entries[name] = node;
  return open_descriptor(node, true, true, false);
}

int MemoryEnv::open_directory_in(int dir, const std::string& name) {
  NodePtr node;
  if (int r = entry_in(dir, name, &node); r != 0) return r;
  if (node->kind != kDirectory) return -ENOTDIR;
  if (!allowed(*node, 4)) return -EACCES;
  return open_descriptor(node, false, false, false);
}

int MemoryEnv::make_directory_in(int dir, const std::string& name, unsigned mode) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  if (d->entries.count(name) != 0) return -EEXIST;
  if (!allowed(*d, 3)) return -EACCES;
  d->entries[name] = make_node(kDirectory, mode & ~umask_);
  return 0;
}

int MemoryEnv::remove_directory_in(int dir, const std::string& name) {
  return remove_entry_in(dir, name, true);
}

int MemoryEnv::make_link_in(int from_dir, const std::string& from, int to_dir,
                            const std::string& to) {
  int error = 0;
  Node* a = held_directory(from_dir, &error);
  if (a == nullptr) return -error;
  Node* b = held_directory(to_dir, &error);
  if (b == nullptr) return -error;
  // The entry is taken as it is, so a symbolic link gets a second name itself rather than its
  // target.
  auto it = a->entries.find(from);
  if (it == a->entries.end()) return -ENOENT;
  if (it->second->kind == kDirectory) return -EPERM;
  if (b->entries.count(to) != 0) return -EEXIST;
  if (!allowed(*b, 3)) return -EACCES;
  NodePtr node = it->second;
  b->entries[to] = node;
  ++node->links;
  return 0;
}

// Needs read permission but not search, unlike the calls that look up a name. The names come out
// sorted, as the map keeps them.
int MemoryEnv::list_in(int dir, std::vector<std::string>* names) {
  Open* o = descriptor(dir);
  if (o == nullptr) return -EBADF;
  if (o->node->kind != kDirectory) return -ENOTDIR;
  if (!allowed(*o->node, 4)) return -EACCES;
  names->clear();
  for (const auto& [name, node] : o->node->entries) names->push_back(name);
  return 0;
}

namespace {

// A symbolic link, which stat_in can meet, is neither regular nor a directory; host_entry_in turns
// that into kOther.
void fill(const auto& node, FileInfo* info) {
  info->regular = node.kind == kFile;
  info->directory = node.kind == kDirectory;
  info->mode = node.mode;
  info->uid = node.uid;
  info->gid = node.gid;
  info->size = node.kind == kFile ? node.data.size() : 0;
  info->links = node.links;
  info->device = 1;
  info->inode = node.inode;
}

}  // namespace

int MemoryEnv::stat_in(int dir, const std::string& name, FileInfo* info) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  auto it = d->entries.find(name);
  if (it == d->entries.end()) return -ENOENT;
  fill(*it->second, info);
  return 0;
}

int MemoryEnv::rename_in(int dir, const std::string& from, const std::string& to) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  auto a = d->entries.find(from);
  if (a == d->entries.end()) return -ENOENT;
  if (!allowed(*d, 3)) return -EACCES;
  auto b = d->entries.find(to);
  if (b != d->entries.end()) {
    // Two names of one file: rename succeeds and leaves both, as POSIX has it.
    if (a->second == b->second) return 0;
    bool from_directory = a->second->kind == kDirectory;
    bool to_directory = b->second->kind == kDirectory;
    // A directory replaces only an empty directory, and a file only something that is no
    // directory.
    if (from_directory != to_directory) return from_directory ? -ENOTDIR : -EISDIR;
    if (to_directory && !b->second->entries.empty()) return -ENOTEMPTY;
    --b->second->links;
  }
  // Held here because the erase destroys the entry's own pointer, which may be the last one to the
  // node.
  NodePtr moving = a->second;
  d->entries.erase(a);
  d->entries[to] = moving;
  return 0;
}

int MemoryEnv::remove_in(int dir, const std::string& name) {
  return remove_entry_in(dir, name, false);
}

// directory says which kind the caller means to remove; the other kind is refused. Only files and
// links have their count lowered, and a descriptor on the removed node goes on working.
int MemoryEnv::remove_entry_in(int dir, const std::string& name, bool directory) {
  int error = 0;
  Node* d = held_directory(dir, &error);
  if (d == nullptr) return -error;
  auto it = d->entries.find(name);
  if (it == d->entries.end()) return -ENOENT;
  const bool is_directory = it->second->kind == kDirectory;
  if (is_directory != directory) return directory ? -ENOTDIR : -EISDIR;
  if (directory && !it->second->entries.empty()) return -ENOTEMPTY;
  if (!allowed(*d, 3)) return -EACCES;
  if (!directory) --it->second->links;
  d->entries.erase(it);
  return 0;
}

// Found by searching the tree, so it is right after a rename of the directory or of one above it.
// A directory that has been removed has no path, and the result is empty.
std::string MemoryEnv::directory_path(int dir) {
  Open* o = descriptor(dir);
  std::vector<std::string> names;
  if (o == nullptr || o->node->kind != kDirectory || !path_to(o->node.get(), root_, &names)) {
    return std::string();
  }
  return joined(names);
}

long MemoryEnv::read(int fd, void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (o == nullptr || !o->read) return -EBADF;
  if (o->node->kind == kDirectory) return -EISDIR;
  const std::vector<std::uint8_t>& data = o->node->data;
  // The file may have been truncated through another descriptor, leaving the position past its
  // end; that reads as the end of the file.
  if (o->position >= data.size()) return 0;
  std::size_t count = std::min<std::uint64_t>(n, data.size() - o->position);
  std::memcpy(buf, data.data() + o->position, count);
  o->position += count;
  return static_cast<long>(count);
}

long MemoryEnv::write(int fd, const void* buf, std::size_t n) {
  Open* o = descriptor(fd);
  if (o == nullptr || !o->write) return -EBADF;
  std::vector<std::uint8_t>& data = o->node->data;
  // Looked up at each write, so that what other descriptors have added meanwhile is not
  // overwritten.
  if (o->append) o->position = data.size();
  // Writing past the end fills the gap with zeros: at position 10 of a file truncated to 0 bytes,
  // 4 bytes make it 14 long, the first 10 of them zero.
  if (data.size() < o->position + n) data.resize(o->position + n);
  if (n > 0) std::memcpy(data.data() + o->position, buf, n);
  o->position += n;
  return static_cast<long>(n);
}

// Makes just this node durable. A file's bytes and its name are separate: a new or renamed file
// survives a power loss under its name only once its directory is synced too.
int MemoryEnv::sync(int fd) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (durability_) {
    o->node->synced_data = o->node->data;
    o->node->synced_entries = o->node->entries;
  }
  return 0;
}

int MemoryEnv::close(int fd) { return open_.erase(fd) == 1 ? 0 : -EBADF; }

// An exclusive lock needs a descriptor open to write, a shared one a descriptor open to read.
// Nothing waits here: a conflict is answered at once, with EDEADLK where the caller would wait for
// ever and EAGAIN otherwise. Locking the same descriptor again changes its mode, and close gives
// the lock up.
int MemoryEnv::lock(int fd, LockMode mode, int wait_ms) {
  Open* o = descriptor(fd);
  if (o == nullptr || !(mode == LockMode::kExclusive ? o->write : o->read)) return -EBADF;
  for (const auto& [other_fd, other] : open_) {
    if (other_fd == fd || other->node != o->node || !other->locked) continue;
    if (mode == LockMode::kExclusive || other->lock == LockMode::kExclusive) {
      return wait_ms == kWaitForever ? -EDEADLK : -EAGAIN;
    }
  }
  o->locked = true;
  o->lock = mode;
  return 0;
}

int MemoryEnv::stat(const std::string& path, FileInfo* info) {
  Found f = find(path, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  fill(*f.node, info);
  return 0;
}

int MemoryEnv::fstat(int fd, FileInfo* info) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  fill(*o->node, info);
  return 0;
}

int MemoryEnv::set_mode(int fd, unsigned mode) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  if (uid_ != 0 && o->node->uid != uid_) return -EPERM;
  o->node->mode = mode & 07777;
  return 0;
}

int MemoryEnv::set_owner(int fd, unsigned uid, unsigned gid) {
  Open* o = descriptor(fd);
  if (o == nullptr) return -EBADF;
  Node& node = *o->node;
  if (uid == kSameOwner) uid = node.uid;
  if (gid == kSameOwner) gid = node.gid;
  // A user other than 0 must own the file, cannot give it away, and can change its group only to
  // the user's own. That is why copy_bytes tries again with kSameOwner when the first call is
  // refused.
  if (uid_ != 0 && (uid != node.uid || node.uid != uid_ || (gid != node.gid && gid != gid_))) {
    return -EPERM;
  }
  node.uid = uid;
  node.gid = gid;
  // As on Linux: a file that changes hands loses set-user-id, and set-group-id when
  // its group may execute it.
  if (node.kind == kFile) {
    // 04755 becomes 0755 and 02755 becomes 0755, but 02745 stays, since its group may not execute.
    // A caller that wants these bits kept sets the mode after the owner, as copy_bytes does.
    node.mode &= ~04000u;
    if ((node.mode & 010) != 0) node.mode &= ~02000u;
  }
  return 0;
}

// Asks for the bits of an existing file, links followed; nothing is opened or changed.
int MemoryEnv::may_write(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  return allowed(*f.node, 2) ? 0 : -EACCES;
}

// Works on the names themselves: a link at either end is renamed or replaced, not its target. All
// checks come before the first change, so a failed rename leaves both names as they were.
int MemoryEnv::rename(const std::string& from, const std::string& to) {
  Found a = find(from, false);
  if (a.error != 0) return -a.error;
  if (a.node == nullptr) return -ENOENT;
  Found b = find(to, false);
  if (b.error != 0) return -b.error;
  if (b.parent == nullptr) return b.node == nullptr ? -ENOENT : -EBUSY;
  if (int r = may_change_entries(a); r != 0) return r;
  if (int r = may_change_entries(b); r != 0) return r;
  if (a.node == b.node) return 0;
  if (a.node->kind == kDirectory) {
    // A directory cannot move into itself. The slash at the end matters: /a may not become /a/b,
    // which starts with "/a/", but may become /ab.
    std::string inside = joined(a.path) + "/";
    if (joined(b.path).rfind(inside, 0) == 0) return -EINVAL;
    if (b.node != nullptr && b.node->kind != kDirectory) return -ENOTDIR;
    if (b.node != nullptr && !b.node->entries.empty()) return -ENOTEMPTY;
  } else if (b.node != nullptr && b.node->kind == kDirectory) {
    return -EISDIR;
  }
  if (b.node != nullptr) --b.node->links;
  NodePtr moving = a.node;
  a.parent->entries.erase(a.name);
  b.parent->entries[b.name] = moving;
  return 0;
}

// The new name leads to the same node, so a link made to a symbolic link names that link and not
// its target.
int MemoryEnv::make_link(const std::string& existing, const std::string& path) {
  Found a = find(existing, false);
  if (a.error != 0) return -a.error;
  if (a.node == nullptr) return -ENOENT;
  if (a.node->kind == kDirectory) return -EPERM;
  Found b = find(path, false);
  if (b.error != 0) return -b.error;
  if (b.node != nullptr) return -EEXIST;
  if (int r = may_change_entries(b); r != 0) return r;
  b.parent->entries[b.name] = a.node;
  ++a.node->links;
  return 0;
}

int MemoryEnv::make_directory(const std::string& path, unsigned mode) {
  Found f = find(path, false);
  if (f.error != 0) return -f.error;
  if (f.node != nullptr) return -EEXIST;
  if (int r = may_change_entries(f); r != 0) return r;
  f.parent->entries[f.name] = make_node(kDirectory, mode & ~umask_);
  return 0;
}

int MemoryEnv::remove_file(const std::string& path) {
  Found f = find(path, false);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  if (f.node->kind == kDirectory) return -EISDIR;
  if (int r = may_change_entries(f); r != 0) return r;
  f.parent->entries.erase(f.name);
  --f.node->links;
  return 0;
}

int MemoryEnv::remove_directory(const std::string& path) {
  Found f = find(path, false);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  if (f.node->kind != kDirectory) return -ENOTDIR;
  // find resolves "d/." to d itself, so the ending is checked on the path as it was given.
  if (f.name == "." || path.ends_with("/.")) return -EINVAL;
  if (!f.node->entries.empty()) return -ENOTEMPTY;
  if (int r = may_change_entries(f); r != 0) return r;
  f.parent->entries.erase(f.name);
  return 0;
}

int MemoryEnv::list(const std::string& dir, std::vector<std::string>* names) {
  Found f = find(dir, true);
  if (f.error != 0) return -f.error;
  if (f.node == nullptr) return -ENOENT;
  if (f.node->kind != kDirectory) return -ENOTDIR;
  if (!allowed(*f.node, 4)) return -EACCES;
  names->clear();
  for (const auto& [name, node] : f.node->entries) names->push_back(name);
  return 0;
}

std::string MemoryEnv::getenv(const std::string& name) {
  auto it = variables_.find(name);
  return it == variables_.end() ? std::string() : it->second;
}

std::string MemoryEnv::cwd() { return cwd_; }

// The path with links resolved, or an empty string when nothing is there. write_host_file uses it
// to replace the file a link points at and keep the link.
std::string MemoryEnv::real_path(const std::string& path) {
  Found f = find(path, true);
  if (f.error != 0 || f.node == nullptr) return std::string();
  return joined(f.path);
}

int MemoryEnv::pid() { return pid_; }

}  // namespace qz
