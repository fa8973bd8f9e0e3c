// A layer above another Env (the host, for a preview) that lets every read through
// and keeps every change in memory: a file written, created, renamed, linked or
// removed, a folder made or removed, modes and owners. The layer below is never
// written; what a run over the layer did can be asked afterwards (changes()).
//
// How it is built. The changes live in a MemoryEnv (the upper layer) under the same
// absolute paths as below, with two sets beside it: the names that the run removed
// from the lower layer, and the folders the run made (whose lower namesakes, if any,
// they hide). A path is looked up name by name: a removed name is missing, a file of
// the upper layer or a folder the run made answers from memory, anything else from
// the layer below, where links are followed as it follows them. The first change to
// a lower file takes it up whole into memory (within kTakeUpLimit bytes); a file that
// is only read never is. Folders of the layer below that hold an upper file get a
// bare namesake in memory, but stay the lower layer's: they are opened, listed and
// locked there.
//
// Descriptors are the layer's own. Locks go down: a lower file or folder is locked in
// the layer below, so that runs there wait for the layer's run and it for them; a
// file of memory is locked in memory, and below too when the layer below has a file
// or folder of that name (a regular file, opened there without following a link and
// without waiting, so that a FIFO put in its place holds nothing up). A lock file that the layer below has is opened there (it
// holds nothing, and is never written, nor ever made there: one that goes between the
// look and the open is taken as missing); one it has not is made in memory, and is no
// change of the run. Sync does nothing and cannot fail. The calls in a directory
// reach its entries by the path it was opened as: nothing below moves folders while
// the layer's run holds the lock.
//
// A lower file taken up into memory keeps the device and inode it has below, so that
// whoever opened it below still finds it under its name (a replacement checks that).
//
// What the layer cannot hold (a folder of the layer below moved, a lower link moved
// or written through to a place that does not exist, a file beyond kTakeUpLimit) it
// refuses with an errno as the host might (EXDEV, ENOENT, EFBIG), and notes it in
// not_kept(): a run that met one went otherwise than it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/platform/env.h"
#include "lib/platform/memory_env.h"

namespace qz {

enum class LayerEffect { kCreated, kChanged, kDeleted };

// A regular file that the run changed, as the layer below would see it.
struct LayerChange {
  std::string path;  // absolute, links resolved
  LayerEffect effect = LayerEffect::kChanged;
};

// A call that the layer refused because it cannot keep its effect in memory.
struct LayerRefusal {
  std::string path;
  std::string what;  // "a folder of the file system would be moved", ...
};

class OverlayEnv final : public Env {
 public:
  static constexpr std::size_t kTakeUpLimit = std::size_t{64} << 20;

  explicit OverlayEnv(Env& lower = host_env());
  ~OverlayEnv() override;  // closes what is still open, releasing its locks below
  OverlayEnv(const OverlayEnv&) = delete;
  OverlayEnv& operator=(const OverlayEnv&) = delete;

  Env& lower() { return lower_; }

  // Every regular file whose bytes differ from what the layer below holds now under
  // the same path: created (nothing regular there below), changed, or deleted (a
  // regular file below that the layer removed). Sorted by path. A file written back
  // with the same bytes is not listed; folders are not listed.
  std::vector<LayerChange> changes();
  const std::vector<LayerRefusal>& not_kept() const { return not_kept_; }
  std::size_t open_descriptors() const { return open_.size(); }

  int open_read(const std::string& path) override;
  int open_update(const std::string& path) override;
  int open_write(const std::string& path, WriteMode mode) override;
  int create_temporary(const std::string& path) override;
  int open_directory(const std::string& path) override;
  int open_lock_file(const std::string& path, bool* made) override;
  int open_read_in(int dir, const std::string& name) override;
  int open_update_in(int dir, const std::string& name) override;
  int create_temporary_in(int dir, const std::string& name, unsigned mode) override;
  int open_directory_in(int dir, const std::string& name) override;
  int make_directory_in(int dir, const std::string& name, unsigned mode) override;
  int remove_directory_in(int dir, const std::string& name) override;
  int make_link_in(int from_dir, const std::string& from, int to_dir,
                   const std::string& to) override;
  int list_in(int dir, std::vector<std::string>* names) override;
  int stat_in(int dir, const std::string& name, FileInfo* info) override;
  int rename_in(int dir, const std::string& from, const std::string& to) override;
  int remove_in(int dir, const std::string& name) override;
  std::string directory_path(int dir) override;
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int sync(int fd) override;
  int close(int fd) override;
  int lock(int fd, LockMode mode, int wait_ms) override;
  int stat(const std::string& path, FileInfo* info) override;
  int fstat(int fd, FileInfo* info) override;
  int set_mode(int fd, unsigned mode) override;
  int set_owner(int fd, unsigned uid, unsigned gid) override;
  int may_write(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int make_link(const std::string& existing, const std::string& path) override;
  int make_directory(const std::string& path, unsigned mode) override;
  int remove_file(const std::string& path) override;
  int remove_directory(const std::string& path) override;
  int list(const std::string& dir, std::vector<std::string>* names) override;
  std::string getenv(const std::string& name) override;
  std::string cwd() override;
  std::string real_path(const std::string& path) override;
  int pid() override;
  // The host's drives and spelling of paths, those of the Env below.
  std::string default_drive_root(char letter) override { return lower_.default_drive_root(letter); }
  std::string shown_path(const std::string& path) override { return lower_.shown_path(path); }
  std::string own_path(const std::string& path) override { return lower_.own_path(path); }

 private:
  enum class Layer { kNone, kUpper, kLower };
  struct Entry;
  struct Resolved;
  // A descriptor of the layer: one of the upper layer's, or one of the layer below,
  // which is only ever opened to read.
  struct Open {
    bool upper = false;
    int fd = -1;
    std::string path;            // what it was opened as: absolute, links resolved
    bool update = false;         // a lower file opened to update: its first write takes it up
    std::uint64_t position = 0;  // what was read through a lower descriptor
    int lower_lock = -1;         // the lower descriptor that holds the lock of an upper one
  };

  Entry probe(const std::string& path);
  Entry probe_lower(const std::string& path);
  Resolved resolve(const std::string& path, bool follow_last);
  bool lower_holds(const std::string& path);
  bool made_here(const std::string& dir) const { return opaque_.count(dir) != 0; }
  int may_change_entries(const std::string& path);
  void shadow_folders(const std::string& dir);
  int take_up(const std::string& path, bool content);
  int take_up_open(Open& o);
  int open_lower_file(const std::string& path, bool update);
  int upper_for_attributes(int fd, const char* what);
  int refuse(const std::string& path, const char* what, int error);
  int add(int fd, bool upper, const std::string& path, bool update = false);
  Open* descriptor(int fd);
  // The path of name in the directory open at dir; "" when dir is not open.
  std::string in(int dir, const std::string& name);
  // Whether the last name of path is a link (of the layer below).
  bool is_link(const std::string& path);
  // A file of the layer below in the directory open at dir, opened there without
  // waiting (as the layer below opens in a directory). *below false when the file is
  // not one of the layer below in a folder of the layer below: it is opened by path.
  int open_below_in(int dir, const std::string& name, bool update, bool* below);
  // A file in the directory open at dir, opened to read or to update: below where it
  // is there, else by its path.
  int open_in(int dir, const std::string& name, bool update);
  bool same_as_lower(const std::string& path, const std::vector<std::uint8_t>& bytes);
  // info of a file of memory as the layer shows it: a file taken up from below keeps
  // the device and inode it has there.
  void as_below(FileInfo* info) const;

  Env& lower_;
  MemoryEnv upper_;
  std::set<std::string> gone_;    // lower names the run removed
  std::set<std::string> opaque_;  // folders the run made
  std::map<int, Open> open_;
  int next_fd_ = 3;
  std::vector<LayerRefusal> not_kept_;
  // Files taken up: the inode in memory, and the device and inode below.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> taken_up_;
};

}  // namespace qz
