// A temporary product directory reached as C:\QZSYS, with the table services of one
// tool over it: messages go to memory, and the file services run over a FaultEnv so
// that a test can see the calls and fail one of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/tool/directory.h"
#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/support/capture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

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
  Captured out;
  ProductEnv env{root.path()};
  Dos dos{env};
  table_services services{.dos = dos, .out = out.stream(), .indent_loading = true, .search = {}};
};

}  // namespace qz::test
