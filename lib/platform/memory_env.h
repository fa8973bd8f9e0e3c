// A whole file system in memory behind the Env interface: directories, regular files
// with their bytes, permission bits and owners, symbolic and hard links, descriptors
// with their positions, advisory locks, and the process's side: a working directory,
// variables, a umask, a user and a process id. Whole runs of the tools go over it as
// over the host, without touching a disk: the tests, the fuzzers, and a preview that
// keeps a run's writes to itself. A FaultEnv over it fails calls on demand.
//
// It follows the host's rules where the tools can tell: paths with "." and ".." and
// links (ELOOP after 40), the permission bits for a user other than 0 (user 0 passes
// them, as root does), a new file's 0666 less the umask, a change of owner clearing
// the set-id bits, rename replacing its target in one step, an open file outliving
// its last name, a directory reached through its descriptor wherever it has moved. A
// lock held through another descriptor is refused with -EAGAIN when the caller would
// wait a while, and with -EDEADLK when it would wait for ever: in memory nothing else
// could ever release it.
//
// A power loss, for the tests of crash safety (as a database's crash tests simulate
// one): once durability is tracked, each sync makes durable what it makes durable on a
// disk, a file's bytes or a directory's entries, and nothing else is; a cut of the
// power keeps the disk as it is at that moment aside, and power_back leaves only what
// had been made durable, in one of the ways a real file system may lose the rest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

class MemoryEnv final : public Env {
 public:
  // Only "/" (0755, user 0), working directory "/", umask 022, user and group 0,
  // process 1, no variables.
  MemoryEnv();
  ~MemoryEnv() override;
  MemoryEnv(const MemoryEnv&) = delete;
  MemoryEnv& operator=(const MemoryEnv&) = delete;

  // Setting up, past the permission bits, as the owner of the machine would. Paths are
  // absolute or from the working directory.
  void set_variable(const std::string& name, const std::string& value);  // "" unsets
  [[nodiscard]] bool set_cwd(const std::string& path);  // an existing directory
  void set_umask(unsigned mask);
  void set_user(unsigned uid, unsigned gid);  // the user that later calls act as
  void set_pid(int pid);
  // The file with these bytes, the directories on the way made (0755); a file there is
  // replaced, anything else there refuses it.
  [[nodiscard]] bool put_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                              unsigned mode = 0644);
  [[nodiscard]] bool put_directory(const std::string& path, unsigned mode = 0755);
  [[nodiscard]] bool put_symlink(const std::string& target, const std::string& path);
  [[nodiscard]] bool change_mode(const std::string& path, unsigned mode);  // follows links
  [[nodiscard]] bool change_owner(const std::string& path, unsigned uid, unsigned gid);
  // Removes whatever path names (a directory with all it holds); true when it was there.
  bool erase(const std::string& path);

  // Looking.
  [[nodiscard]] bool read_file(const std::string& path, std::vector<std::uint8_t>* bytes);
  [[nodiscard]] bool exists(const std::string& path);  // follows links
  // Every regular file below dir by its path from dir ("QZSYS/QZTABTAB.LD4"); symbolic
  // links are left out.
  std::map<std::string, std::vector<std::uint8_t>> files(const std::string& dir = "/");
  std::size_t open_descriptors() const;

  // Power loss. From track_durability() on, everything on the disk then counts as
  // durable, and each sync makes durable a file's bytes or a directory's entries (a
  // new name, a rename or a removal is durable only once its directory is synced).
  void track_durability();
  // The power goes now: the disk as it is, with what of it is durable, is kept for
  // power_back. Calls made later change only what power_back then discards.
  void cut_power();
  [[nodiscard]] bool power_cut() const { return cut_ != nullptr; }
  // The directories whose entries at the cut differ from the durable ones, by path
  // (their path at the cut, else the durable one); power_back names one by its index.
  std::vector<std::string> unsynced_directories() const;
  // What of the changes not yet durable at the cut a power loss takes.
  enum class Lost {
    kNothing,            // all kept: as a kill leaves the disk
    kAll,                // every file's bytes and directory's entries as last synced
    kData,               // the bytes of every file as last synced, every entry kept
    kOneDirectory,       // the entries of one directory as last synced, all else kept
    kAllButOneDirectory, // the entries of one directory kept, all else as last synced
    kOneEntry,           // one entry of one directory as last synced, all else kept
                         // (FAT writes a directory's sectors back in any order)
  };
  // The names in a directory of unsynced_directories() whose entries differ from the
  // durable ones.
  std::vector<std::string> unsynced_entries(std::size_t directory) const;
  // The disk as the cut left it, less what `lost` takes (`directory`: an index into
  // unsynced_directories(); `entry`: one of its unsynced_entries()); every descriptor
  // closed, as after a restart, and everything now durable. Any number of times for
  // one cut, each from the cut.
  void power_back(Lost lost, std::size_t directory = 0, const std::string& entry = "");
  // The disk of another MemoryEnv in place of this one's, copied, with what of it is
  // durable and its cut; every descriptor here closed. The process's side stays.
  void copy_disk_from(const MemoryEnv& other);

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

 private:
  struct Node;
  struct Open;
  struct Found;
  using NodePtr = std::shared_ptr<Node>;

  Found find(const std::string& path, bool follow_last);
  bool allowed(const Node& node, unsigned want) const;  // want: 4 read, 2 write, 1 search
  int may_change_entries(const Found& f) const;          // 0 or -errno
  NodePtr make_node(int kind, unsigned mode);
  int open_descriptor(const NodePtr& node, bool read, bool write, bool append);
  Open* descriptor(int fd);
  // The directory open at dir, with *error set when it is not one or may not be searched.
  Node* held_directory(int dir, int* error);
  // The file at path, never through a link at its last name, made with mode less the
  // umask when missing (*made set); an existing one must grant `want`. 0 or -errno.
  int open_or_make(const std::string& path, unsigned mode, unsigned want, bool* made,
                   NodePtr* node);
  // The entry of a held directory that is no link: 0, or -errno (ELOOP for a link).
  int entry_in(int dir, const std::string& name, NodePtr* node);
  int open_in(int dir, const std::string& name, bool update);
  // Removes a file (or link), or with `directory` an empty directory, of a held one.
  int remove_entry_in(int dir, const std::string& name, bool directory);
  NodePtr make_parents(const std::string& path, std::string* name);
  bool path_to(const Node* target, const NodePtr& from, std::vector<std::string>* names) const;
  // Every node reachable from root through current or durable entries, with a path.
  static std::vector<std::pair<NodePtr, std::string>> reachable(const NodePtr& root);
  // The directory of the cut that unsynced_directories() names by index; null if none.
  Node* unsynced_directory(std::size_t index) const;

  NodePtr root_;
  std::string cwd_ = "/";
  std::map<std::string, std::string> variables_;
  std::map<int, std::unique_ptr<Open>> open_;
  int next_fd_ = 3;
  unsigned umask_ = 022;
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  int pid_ = 1;
  std::uint64_t next_inode_ = 1;
  bool durability_ = false;
  NodePtr cut_;  // the root of the disk as the power cut left it
};

}  // namespace qz
