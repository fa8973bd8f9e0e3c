// A temporary product directory reached as C:\QZSYS, with the table services of one
// tool over it: messages go to memory, and the file services run over a FaultEnv so
// that a test can see the calls and fail one of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/tool/directory.h"
#include "lib/platform/dos.h"
#include "tests/support/fault_env.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

// Points QZ_DRIVE_C at a directory while it lives; restores the variable afterwards.
class DriveC {
 public:
  explicit DriveC(const std::string& root) {
    const char* old = std::getenv("QZ_DRIVE_C");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("QZ_DRIVE_C", root.c_str(), 1);
  }
  ~DriveC() {
    if (had_) setenv("QZ_DRIVE_C", old_.c_str(), 1);
    else unsetenv("QZ_DRIVE_C");
  }
  DriveC(const DriveC&) = delete;
  DriveC& operator=(const DriveC&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// A message stream held in memory.
class Captured {
 public:
  Captured() : f_(open_memstream(&buf_, &len_)) {}
  ~Captured() {
    std::fclose(f_);
    std::free(buf_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  std::FILE* stream() { return f_; }
  // What was written since the previous call.
  std::string take() {
    std::fflush(f_);
    std::string s(buf_ + taken_, len_ - taken_);
    taken_ = len_;
    return s;
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t taken_ = 0;
  std::FILE* f_;
};

inline std::string dos_path(const std::string& name) { return "C:\\QZSYS\\" + name; }

// The loading line as the install tool prints it.
inline std::string loading(const std::string& name) {
  return "  Loading " + dos_path(name) + " ... ";
}

class ProductTest : public ::testing::Test {
 protected:
  void SetUp() override { root.mkdir("QZSYS"); }

  void put(const std::string& name, const Bytes& bytes) const {
    root.write("QZSYS/" + name, bytes);
  }
  Bytes get(const std::string& name) const { return root.read("QZSYS/" + name); }
  void chmod(const std::string& name, unsigned mode) const { root.chmod("QZSYS/" + name, mode); }
  // The file names in the product directory, temporary files included.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& [path, bytes] : root.snapshot()) all.push_back(path);
    return all;
  }

  // The application record's path for a prefix, built as the tools build it.
  static void set_path(table_file& t, const char* prefix) {
    build_path(t.path, kTableTemplate, 'C');
    put_prefix(t.path, prefix);
  }
  int load(table_file& t, const char* prefix, int* handle) {
    set_path(t, prefix);
    return load_table(services, t, t.path, handle);
  }

  TempDir root;
  DriveC drive{root.path()};
  Captured out;
  FaultEnv env;
  Dos dos{env};
  table_services services{.dos = dos, .out = out.stream(), .indent_loading = true, .search = {}};
};

}  // namespace qz::test
