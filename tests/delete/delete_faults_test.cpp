// QZTBLDEL in process over a file layer that fails: read errors in the source, a
// refused existence test, and a failure at every single call of a run, which must
// leave the copy and the names file exactly as they were.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/delete/delete_product.h"
#include "tests/support/tool_run.h"
#include "lib/platform/fault_env.h"
#include "tests/support/host_fixture.h"

namespace qz::test {
namespace {

class DeleteInProcess : public DeleteProduct {
 protected:
  DeleteInProcess() { drives_.set_drive('C', t_.path()); }

  // QZTBLDEL in process in <root>/WORK over env.
  RunResult run_in(Env& env, std::vector<std::string> args) {
    return run_tool(Tool::kDelete, env, std::move(args), t_.at("WORK"));
  }

  void with_copy() {
    t_.write("WORK/QZTABTAB.CPY", tables({"AA", "BB"}, 0x0100, true, 0x0999));
    t_.write_text("WORK/QZAPNAME.CPY", "names\n");
  }
  static Bytes copy_after() { return copy_of(freed_image({"AA", "BB"}, 2), 0x0100, 0x0999); }

  // Frees BB over env, whose failure must end the run with `out`, changing nothing.
  void expect_refused(FaultEnv& env, const std::string& out) {
    auto before = t_.snapshot();
    RunResult o = run_in(env, {"BB", "CPY"});
    EXPECT_TRUE(env.failed());
    EXPECT_EQ(o.out, out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(t_.snapshot(), before);
  }

  DriveEnv drives_;
};

struct FailedRead {
  const char* name;
  std::size_t read;  // the n-th read of the source fails
  const char* out;
};

class SourceReadFails : public DeleteInProcess, public ::testing::WithParamInterface<FailedRead> {};

TEST_P(SourceReadFails, Reports) {
  with_copy();
  FaultEnv env(drives_);
  env.fail_at(GetParam().read, {Op::kRead});
  expect_refused(env, GetParam().out);
}

// The source is read in one piece, and its end found by the read after it: a failure
// of either meets the first length word.
INSTANTIATE_TEST_SUITE_P(Delete, SourceReadFails,
                         ::testing::Values(FailedRead{"the_file", 1, "Unable to read table\n"},
                                           FailedRead{"its_end", 2, "Unable to read table\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteInProcess, RefusedExistenceTestDoesNotFallBack) {
  // The copy's existence test, the run's first look at the copy, refused by the host.
  FaultEnv env(drives_);
  bool refused = false;
  env.on_call([&](Op op, const std::string& path) {
    if (op != Op::kStat || !path.ends_with("/QZTABTAB.CPY")) return 0;
    refused = true;
    return EACCES;
  });
  auto before = t_.snapshot();
  RunResult o = run_in(env, {"BB", "CPY"});
  EXPECT_TRUE(refused);
  EXPECT_EQ(o.out, "Can't find file: QZTABTAB.CPY\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(t_.snapshot(), before);
}

TEST_F(DeleteInProcess, FailedWriteLeavesTheCopyAndItsNamesFile) {
  with_copy();
  FaultEnv env(drives_);
  env.fail_at(1, {Op::kWrite}, ENOSPC);
  expect_refused(env, "Write Failure\n");
}

TEST_F(DeleteInProcess, FailedWriteMakesNoCopy) {
  FaultEnv env(drives_);
  env.fail_at(1, {Op::kWrite}, ENOSPC);
  expect_refused(env, "Write Failure\n");
}

TEST_F(DeleteInProcess, ShortWritesStillWriteTheWholeCopy) {
  with_copy();
  FaultEnv env(drives_);
  env.short_writes(3);
  RunResult o = run_in(env, {"BB", "CPY"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(t_.read("WORK/QZTABTAB.CPY"), copy_after());
  EXPECT_FALSE(t_.exists("WORK/QZAPNAME.CPY"));
}

// Fails each counted call of a whole run in turn. Before the new copy's temporary file
// the run fails with the message of its reading or opening step; from that file to
// its rename, with "Write Failure\n"; after the rename the copy counts as written.
class EveryCallFails : public DeleteInProcess, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryCallFails, CopyIsOldOrNewAndNothingIsLeftBehind) {
  const bool existing = GetParam();
  auto prepare = [&] {
    std::filesystem::remove_all(t_.at("WORK"));
    t_.mkdir("WORK");
    if (existing) {
      with_copy();
    } else {
      t_.write_text("WORK/QZAPNAME.CPY", "names\n");
    }
  };
  prepare();
  const auto before = t_.snapshot();
  auto after = before;
  after["WORK/QZTABTAB.CPY"] = existing ? copy_after() : installed_copy();
  after.erase("WORK/QZAPNAME.CPY");

  std::vector<std::string> calls;
  {
    FaultEnv env(drives_);
    env.fail_at(0);
    RunResult o = run_in(env, {"BB", "CPY"});
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(t_.snapshot(), after);
    calls = counted_calls(env.log());
    ASSERT_EQ(calls.size(), env.counted());
  }
  std::size_t temp_at = 0;
  std::size_t rename_at = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& c = calls[i];
    if (temp_at == 0 && c.rfind("open ", 0) == 0 && c.size() > 4 && c.substr(c.size() - 4) == ".tmp") {
      temp_at = i + 1;
    }
    if (c.rfind("rename ", 0) == 0) rename_at = i + 1;
  }
  ASSERT_GT(temp_at, 0u);
  ASSERT_GT(rename_at, temp_at);

  const std::set<std::string> early = {"Can't find file: QZTABTAB.CPY\n", "Unable to read table\n",
                                       "Table not in load format\n",
                                       "Can't open file for writing\n"};
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k) + ": " + calls[k - 1]);
    prepare();
    FaultEnv env(drives_);
    env.fail_at(k, kWriteOps, EIO);
    RunResult o = run_in(env, {"BB", "CPY"});
    EXPECT_TRUE(env.failed());
    if (k > rename_at) {
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(t_.snapshot(), after);
      continue;
    }
    if (k < temp_at) {
      EXPECT_EQ(early.count(o.out), 1u) << o.out;
    } else {
      EXPECT_EQ(o.out, "Write Failure\n");
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(t_.snapshot(), before);  // temporary files included
  }
}

INSTANTIATE_TEST_SUITE_P(Delete, EveryCallFails, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "copy_exists" : "copy_made");
                         });

}  // namespace
}  // namespace qz::test
