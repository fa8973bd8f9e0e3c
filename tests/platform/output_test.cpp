// The outputs the programs print through: what reaches each kind, and the verdict of
// close() when some of it could not be written (a run then ends with status 1).
#include "lib/platform/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/platform/fault_env.h"
#include "lib/platform/memory_env.h"

namespace qz::test {
namespace {

std::string file_text(MemoryEnv& env, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(env.read_file(path, &bytes)) << path;
  return std::string(bytes.begin(), bytes.end());
}

TEST(Output, MemoryKeepsEveryByteAndTakesWhatIsNew) {
  Output out;
  print(&out, "%s %u\n", "Installing", 7u);
  EXPECT_EQ(out.take(), "Installing 7\n");
  std::string longer(3000, 'x');  // longer than the formatting buffer
  print(&out, "<%s>", longer.c_str());
  put(&out, std::string_view("a\0b", 3));
  EXPECT_EQ(out.take(), "<" + longer + ">" + std::string("a\0b", 3));
  EXPECT_EQ(out.text().size(), 13u + longer.size() + 5u);
  EXPECT_TRUE(out.close());
}

TEST(Output, AnEnvFileGetsTheBytesByTheEnvsWrites) {
  MemoryEnv memory;
  FaultEnv env(memory);
  env.short_writes(5);
  int fd = env.open_write("/out.txt", WriteMode::kTruncate);
  ASSERT_GE(fd, 0);
  Output out(env, fd);
  std::string big(Output::kBufferSize * 2 + 11, 'y');
  print(&out, "first line\n");
  put(&out, big);
  print(&out, "last %d\n", 3);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(file_text(memory, "/out.txt"), "first line\n" + big + "last 3\n");
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

// Each failure an output can meet is a false close(); the call that failed by its kind.
struct lost_case {
  const char* name;
  Op fails;
  std::size_t nth;
  std::size_t printed;  // bytes printed before the close
};

class OutputLost : public testing::TestWithParam<lost_case> {};

TEST_P(OutputLost, CloseSaysSo) {
  const lost_case& c = GetParam();
  MemoryEnv memory;
  FaultEnv env(memory);
  int fd = env.open_write("/out.txt", WriteMode::kTruncate);
  ASSERT_GE(fd, 0);
  env.fail_at(c.nth, {c.fails}, ENOSPC);
  {
    Output out(env, fd);
    put(&out, std::string(c.printed, 'z'));
    print(&out, "end\n");
    EXPECT_FALSE(out.close());
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_TRUE(env.failed());
  }
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutputLost,
    testing::Values(lost_case{"last_flush", Op::kWrite, 1, 10},
                    lost_case{"full_buffer", Op::kWrite, 1, Output::kBufferSize * 3},
                    lost_case{"earlier_write_then_a_good_flush", Op::kWrite, 1,
                              Output::kBufferSize + 1},
                    lost_case{"close", Op::kClose, 1, 10}),
    [](const testing::TestParamInfo<lost_case>& i) { return std::string(i.param.name); });

TEST(Output, RefusingLosesEveryWrite) {
  Output out = Output::refusing();
  EXPECT_TRUE(out.flush());  // nothing written yet, nothing lost
  print(&out, "x\n");
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), EBADF);
  EXPECT_FALSE(out.close());
}

TEST(Output, AHostStreamGoesThroughStdio) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Output out(f);
  print(&out, "%05d|%-3s|\n", 42, "ab");
  ASSERT_TRUE(out.flush());
  std::rewind(f);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "00042|ab |\n");
  EXPECT_TRUE(out.close());
}

}  // namespace
}  // namespace qz::test
