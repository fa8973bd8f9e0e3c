// Helpers for tests that run the platform layer against the real host: drive
// variables that belong to the test rather than to the process environment (the one
// drive map of the tests), and a working directory or umask that is put back when the
// test ends.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/env.h"
#include "lib/platform/fault_env.h"
#include "lib/tool/journal_store.h"

namespace qz::test {

// The host, except that the drive variables are the test's own: every QZ_DRIVE_x the
// test did not set reads as unset, whatever the process environment holds.
class DriveEnv : public EnvWrapper {
 public:
  explicit DriveEnv(Env& target = host_env()) : EnvWrapper(target) {}
  // letter is used as given, so a test can also set a variable nobody should read.
  void set_drive(char letter, const std::string& root) {
    vars_[std::string("QZ_DRIVE_") + letter] = root;
  }
  std::string getenv(const std::string& name) override {
    if (name.rfind("QZ_DRIVE_", 0) != 0) return EnvWrapper::getenv(name);
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
  }
  // No drive of the host's but C: a Windows host's other drives (Wine's Z: holds the
  // build) are not the test's.
  std::string default_drive_root(char letter) override {
    return letter == 'C' ? EnvWrapper::default_drive_root(letter) : std::string();
  }

 private:
  std::map<std::string, std::string> vars_;
};

// Whether path is a folder named `folder` or lies in one.
inline bool in_folder(const std::string& path, const std::string& folder) {
  for (std::size_t at = path.find(folder); at != std::string::npos; at = path.find(folder, at + 1)) {
    std::size_t end = at + folder.size();
    if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/')) return true;
  }
  return false;
}

// FaultEnv filters: the calls of a run but for its journal's (in .qzjournal), and the
// journal's alone.
inline FaultEnv::Filter outside_journal() {
  return [](const std::string& path) { return !in_folder(path, kJournalFolderName); };
}
inline FaultEnv::Filter inside_journal() {
  return [](const std::string& path) { return in_folder(path, kJournalFolderName); };
}

// Holds a drive map, so that it exists before the FaultEnv that forwards to it.
struct DriveHolder {
  DriveEnv drives;
};

// The host with drive C at root and no other drive, noting the calls of a run and
// failing them on demand: the file layer of the tests that run a tool in process on a
// temporary product directory.
class ProductEnv : protected DriveHolder, public FaultEnv {
 public:
  explicit ProductEnv(const std::string& root) : FaultEnv(drives) { drives.set_drive('C', root); }
  DriveEnv& drive_map() { return drives; }
};

// Moves the process into dir for the lifetime of the guard.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path old_;
};

class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

// The permission bits of a host path (links not followed); ~0u when it is missing.
inline unsigned mode_of(const std::string& path) {
#ifdef _WIN32
  // The read-only attribute, as the Env gives it.
  FileInfo info;
  if (host_env().stat(path, &info) != 0) return ~0u;
  return info.mode;
#else
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return ~0u;
  return st.st_mode & 07777;
#endif
}

// The entry names of a host directory, sorted.
inline std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The calls of a FaultEnv log that fail_at counts by default (those of kWriteOps),
// from entry `from` on.
inline std::vector<std::string> counted_calls(const std::vector<std::string>& log,
                                              std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < log.size(); ++i) {
    for (const char* kind : {"open ", "read ", "write ", "sync ", "rename "}) {
      if (log[i].rfind(kind, 0) == 0) out.push_back(log[i]);
    }
  }
  return out;
}

}  // namespace qz::test
