// A layer over another Env (the host or a MemoryEnv) that notes the calls a run makes
// and fails them on demand: the n-th call of some kinds, every call a test's hook
// refuses, or writes that store only a few bytes each.
//
//   FaultEnv env(memory);                 // forwards to memory
//   env.fail_at(3, {Op::kWrite});         // the third write fails with EIO
//   Dos dos(env);  ... run ...
//   env.counted();                        // calls of the counted kinds so far
//   env.on_call([](Op op, const std::string& path) { return op == Op::kLock ? ENOLCK : 0; });
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz {

// The kinds of call a FaultEnv tells apart. Every open (to read, update, write, of a
// temporary file, a lock file or a directory, by path or in a directory) is a kOpen;
// kUnlink removes a file. A call in a directory works on the path that the directory
// was opened with joined to the name.
enum class Op {
  kOpen,
  kRead,
  kWrite,
  kSync,
  kClose,
  kStat,
  kRename,
  kUnlink,
  kList,
  kLock,
  kSetMode,
  kSetOwner,
  kMakeLink,
  kMakeDirectory,
  kRemoveDirectory,
};

// The operations whose failure changes what a run writes.
inline const std::set<Op> kWriteOps = {Op::kOpen, Op::kRead, Op::kWrite, Op::kSync, Op::kRename};

// Every call a FaultEnv passes on, by the Env function it is.
enum class Call {
  kOpenRead, kOpenUpdate, kOpenWrite, kCreateTemporary, kOpenDirectory, kOpenLockFile,
  kOpenReadIn, kOpenUpdateIn, kCreateTemporaryIn, kStatIn, kRenameIn, kRemoveIn,
  kRead, kWrite, kSync, kClose, kLock, kStat, kSetMode, kSetOwner,
  kRename, kMakeLink, kMakeDirectory, kRemoveFile, kRemoveDirectory, kList,
  kOpenDirectoryIn, kMakeDirectoryIn, kRemoveDirectoryIn, kMakeLinkIn, kListIn,
};

// What a call does to the disk, as the layers that refuse, count or stop at changes need
// to know it: kChanges for every call that can change what a file or directory holds
// (creating, writing, making durable, renaming, removing, linking, a mode or owner),
// kOpensToChange for an open of an existing file whose content the caller means to
// replace, kReads for the rest. The lock file's open counts as a change, since it makes
// the file when it is missing.
enum class Effect { kReads, kOpensToChange, kChanges };

struct CallKind {
  Call call;
  Op op;
  const char* verb;  // how the log names it
  Effect effect;
};

// The one table of the calls, in the order of Call.
inline constexpr CallKind kCallKinds[] = {
    {Call::kOpenRead, Op::kOpen, "open", Effect::kReads},
    {Call::kOpenUpdate, Op::kOpen, "open", Effect::kOpensToChange},
    {Call::kOpenWrite, Op::kOpen, "open", Effect::kChanges},
    {Call::kCreateTemporary, Op::kOpen, "open", Effect::kChanges},
    {Call::kOpenDirectory, Op::kOpen, "open", Effect::kReads},
    {Call::kOpenLockFile, Op::kOpen, "open", Effect::kChanges},
    {Call::kOpenReadIn, Op::kOpen, "open", Effect::kReads},
    {Call::kOpenUpdateIn, Op::kOpen, "open", Effect::kOpensToChange},
    {Call::kCreateTemporaryIn, Op::kOpen, "open", Effect::kChanges},
    {Call::kStatIn, Op::kStat, "stat", Effect::kReads},
    {Call::kRenameIn, Op::kRename, "rename", Effect::kChanges},
    {Call::kRemoveIn, Op::kUnlink, "unlink", Effect::kChanges},
    {Call::kRead, Op::kRead, "read", Effect::kReads},
    {Call::kWrite, Op::kWrite, "write", Effect::kChanges},
    {Call::kSync, Op::kSync, "sync", Effect::kChanges},
    {Call::kClose, Op::kClose, "close", Effect::kReads},
    {Call::kLock, Op::kLock, "lock", Effect::kReads},
    {Call::kStat, Op::kStat, "stat", Effect::kReads},
    {Call::kSetMode, Op::kSetMode, "set_mode", Effect::kChanges},
    {Call::kSetOwner, Op::kSetOwner, "set_owner", Effect::kChanges},
    {Call::kRename, Op::kRename, "rename", Effect::kChanges},
    {Call::kMakeLink, Op::kMakeLink, "link", Effect::kChanges},
    {Call::kMakeDirectory, Op::kMakeDirectory, "mkdir", Effect::kChanges},
    {Call::kRemoveFile, Op::kUnlink, "unlink", Effect::kChanges},
    {Call::kRemoveDirectory, Op::kRemoveDirectory, "rmdir", Effect::kChanges},
    {Call::kList, Op::kList, "list", Effect::kReads},
    {Call::kOpenDirectoryIn, Op::kOpen, "open", Effect::kReads},
    {Call::kMakeDirectoryIn, Op::kMakeDirectory, "mkdir", Effect::kChanges},
    {Call::kRemoveDirectoryIn, Op::kRemoveDirectory, "rmdir", Effect::kChanges},
    {Call::kMakeLinkIn, Op::kMakeLink, "link", Effect::kChanges},
    {Call::kListIn, Op::kList, "list", Effect::kReads},
};

static_assert(kCallKinds[static_cast<int>(Call::kListIn)].call == Call::kListIn,
              "the table lists the calls in the order of Call");
constexpr const CallKind& kind_of(Call call) { return kCallKinds[static_cast<int>(call)]; }

// One call as a FaultEnv's hook sees it.
struct CallInfo {
  Call call;
  Op op;
  Effect effect;
  const std::string& path;  // the path it works on (a descriptor's: what it was opened with)
  int fd;                   // the descriptor it works on, -1 for none
  bool failed;              // fail_at failed it; the hook's answer is not asked for then
  bool changes() const { return effect == Effect::kChanges; }
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target = host_env()) : EnvWrapper(target) {}

  // Fails the n-th call (from 1) among the calls of the given kinds with -error;
  // n = 0 fails nothing. Counting starts again at each fail_at.
  void fail_at(std::size_t n, std::set<Op> kinds = kWriteOps, int error = EIO);
  // Hands every call to hook before it is made, the one that fail_at fails too: for
  // the others, 0 lets it go on and an errno fails it with that error. An empty hook
  // lets everything go on.
  using Hook = std::function<int(const CallInfo& call)>;
  void on_each_call(Hook hook) { hook_ = std::move(hook); }
  // The same for the calls that fail_at lets through, by kind and path.
  using OpHook = std::function<int(Op op, const std::string& path)>;
  void on_call(OpHook hook);
  // Counts (and so fails) only the calls on a path that `counts` accepts (for a
  // descriptor, the path it was opened with; for a rename, its source; for a link, the
  // new name); an empty filter counts every call of the kinds.
  using Filter = std::function<bool(const std::string& path)>;
  void count_only(Filter counts) { counts_ = std::move(counts); }
  // Makes every write store at most `limit` bytes per call (short writes); 0: whole.
  void short_writes(std::size_t limit) { write_limit_ = limit; }

  std::size_t counted() const { return counted_; }
  bool failed() const { return failed_; }
  // "open <path>", "read <fd>", "rename <from> <to>", ... in the order of the calls.
  const std::vector<std::string>& log() const { return log_; }
  // The index in log() of the call that failed; meaningful once failed().
  std::size_t failed_entry() const { return failed_entry_; }
  // The path a descriptor open now was opened with; "" for none. A file opened in a
  // directory has the directory's path joined to its name.
  std::string path_of(int fd) const;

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
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int sync(int fd) override;
  int close(int fd) override;
  int lock(int fd, LockMode mode, int wait_ms) override;
  int stat(const std::string& path, FileInfo* info) override;
  int set_mode(int fd, unsigned mode) override;
  int set_owner(int fd, unsigned uid, unsigned gid) override;
  int rename(const std::string& from, const std::string& to) override;
  int make_link(const std::string& existing, const std::string& path) override;
  int make_directory(const std::string& path, unsigned mode) override;
  int remove_file(const std::string& path) override;
  int remove_directory(const std::string& path) override;
  int list(const std::string& dir, std::vector<std::string>* names) override;

 private:
  // 0 to go on, else the errno the call fails with. The log shows the call's verb and
  // its descriptor, or `shown`, or its path.
  int trip(Call call, const std::string& path, int fd = -1, const std::string& shown = "");
  int trip(Call call, int fd);
  template <class Open>
  int open_noted(Call call, const std::string& path, Open open);
  std::string in(int dir, const std::string& name) const;

  std::set<Op> kinds_;
  std::size_t fail_n_ = 0;
  std::size_t counted_ = 0;
  int error_ = EIO;
  bool failed_ = false;
  std::size_t write_limit_ = 0;
  Hook hook_;
  Filter counts_;
  std::size_t failed_entry_ = 0;
  std::vector<std::string> log_;
  std::map<int, std::string> paths_;
};

}  // namespace qz
