// An Env for tests that records the calls a run makes and fails the n-th of them.
//
//   FaultEnv env;                       // forwards to the host
//   env.fail_at(3, {Op::kWrite});       // the third write fails with EIO
//   Dos dos(env);  ... run ...
//   env.counted();                      // calls of the counted kinds so far
#pragma once

#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz::test {

enum class Op { kOpen, kRead, kWrite, kSync, kClose, kStat, kRename, kUnlink, kList, kLock };

// The operations whose failure changes what a run writes.
inline const std::set<Op> kWriteOps = {Op::kOpen, Op::kRead, Op::kWrite, Op::kSync, Op::kRename};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target = host_env()) : EnvWrapper(target) {}

  // Fails the n-th call (from 1) among the calls of the given kinds with -error;
  // n = 0 fails nothing. Counting starts again at each fail_at.
  void fail_at(std::size_t n, std::set<Op> kinds = kWriteOps, int error = EIO);
  // Makes every write store at most `limit` bytes per call (short writes).
  void short_writes(std::size_t limit) { write_limit_ = limit; }
  std::size_t counted() const { return counted_; }
  bool failed() const { return failed_; }
  // "open <path>", "rename <from> <to>", ... in the order of the calls.
  const std::vector<std::string>& log() const { return log_; }

  int open(const std::string& path, int flags, unsigned mode) override;
  long read(int fd, void* buf, std::size_t n) override;
  long write(int fd, const void* buf, std::size_t n) override;
  int sync(int fd) override;
  int close(int fd) override;
  int stat(const std::string& path, FileInfo* info) override;
  int rename(const std::string& from, const std::string& to) override;
  int unlink(const std::string& path) override;
  int list(const std::string& dir, std::vector<std::string>* names) override;
  int lock(int fd) override;

 private:
  bool trip(Op op, const std::string& what);

  std::set<Op> kinds_;
  std::size_t fail_n_ = 0;
  std::size_t counted_ = 0;
  int error_ = EIO;
  bool failed_ = false;
  std::size_t write_limit_ = 0;
  std::vector<std::string> log_;
};

}  // namespace qz::test
