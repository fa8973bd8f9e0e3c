/*
 * Each call goes through trip first, which logs it, counts it if its kind was chosen and decides
 * whether it is the one to fail. A failed call returns the negated error without reaching the
 * wrapped Env; the others are forwarded. close is the exception, as it forwards in both cases.
 */
#include "tests/support/fault_env.h"

namespace qz::test {

void FaultEnv::fail_at(std::size_t n, std::set<Op> kinds, int error) {
  fail_n_ = n;
  kinds_ = std::move(kinds);
  error_ = error;
  // The count restarts here, but log_ and write_limit_ stay, so one log can span several uses of
  // fail_at.
  counted_ = 0;
  failed_ = false;
}

bool FaultEnv::trip(Op op, const std::string& what) {
  log_.push_back(what);
  if (kinds_.count(op) == 0) return false;
  ++counted_;
  // The test is for equality, so the fault strikes once: with n = 3, calls 1, 2 and 4 onwards
  // pass.
  if (fail_n_ != 0 && counted_ == fail_n_) {
    failed_ = true;
    return true;
  }
  return false;
}

int FaultEnv::open(const std::string& path, int flags, unsigned mode) {
  if (trip(Op::kOpen, "open " + path)) return -error_;
  return EnvWrapper::open(path, flags, mode);
}
long FaultEnv::read(int fd, void* buf, std::size_t n) {
  if (trip(Op::kRead, "read " + std::to_string(fd))) return -error_;
  return EnvWrapper::read(fd, buf, n);
}
long FaultEnv::write(int fd, const void* buf, std::size_t n) {
  if (trip(Op::kWrite, "write " + std::to_string(fd))) return -error_;
  // A shortened write still counts as one call: with a limit of 4, a write of 10 bytes forwards 4.
  if (write_limit_ != 0 && n > write_limit_) n = write_limit_;
  return EnvWrapper::write(fd, buf, n);
}
int FaultEnv::sync(int fd) {
  if (trip(Op::kSync, "sync " + std::to_string(fd))) return -error_;
  return EnvWrapper::sync(fd);
}
int FaultEnv::close(int fd) {
  if (trip(Op::kClose, "close " + std::to_string(fd))) {
    EnvWrapper::close(fd);  // the descriptor is gone all the same
    return -error_;
  }
  return EnvWrapper::close(fd);
}
int FaultEnv::stat(const std::string& path, FileInfo* info) {
  if (trip(Op::kStat, "stat " + path)) return -error_;
  return EnvWrapper::stat(path, info);
}
int FaultEnv::rename(const std::string& from, const std::string& to) {
  if (trip(Op::kRename, "rename " + from + " " + to)) return -error_;
  return EnvWrapper::rename(from, to);
}
int FaultEnv::unlink(const std::string& path) {
  if (trip(Op::kUnlink, "unlink " + path)) return -error_;
  return EnvWrapper::unlink(path);
}
int FaultEnv::list(const std::string& dir, std::vector<std::string>* names) {
  if (trip(Op::kList, "list " + dir)) return -error_;
  return EnvWrapper::list(dir, names);
}
int FaultEnv::lock(int fd) {
  if (trip(Op::kLock, "lock " + std::to_string(fd))) return -error_;
  return EnvWrapper::lock(fd);
}

}  // namespace qz::test
