// --help, --version and /? of the seven built programs, as a user starts them: --help
// puts the whole help on standard output with status 0, --version the name and the
// project's version; /? keeps the usage and status of a command line the program does
// not take and puts the same help on standard error. Every help has the same parts,
// and the ranges it gives are those of the program's page.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/sample_product.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

struct HelpCase {
  std::string program;
  const char* name;
  std::vector<std::string> bad;  // a command line it does not take
  bool usage_on_err;             // the usage of a bad command line goes to standard error
  int rejected;                  // the status of a bad command line
  std::string begins;            // how its help begins
  std::vector<std::string> says;  // besides the parts
};

std::ostream& operator<<(std::ostream& os, const HelpCase& c) { return os << c.name; }

const HelpCase kPrograms[] = {
    {QZTBLINS_PATH, "QZTBLINS", {}, false, 1, "QZTBLINS installs application xx",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "QZ_NO_LOCK=1", ">file", "'>\\LOGS\\I.LOG'", "/N0"}},
    {QZTBLREM_PATH, "QZTBLREM", {}, false, 1, "QZTBLREM removes application xx",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "QZ_NO_LOCK=1", "/N0"}},
    {QZTBLDEL_PATH, "QZTBLDEL", {}, false, 1, "QZTBLDEL frees the slot",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "yyy        the extension of the copy"}},
    {QZTBLUND_PATH, "QZTBLUND", {"/X"}, false, 1, "QZTBLUND undoes the last run",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "QZ_NO_LOCK=1"}},
    {QZTBLCHK_PATH, "QZTBLCHK", {"/X"}, false, 2, "QZTBLCHK checks the QZ",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "/G"}},
    {QZTBLTXT_PATH, "QZTBLTXT", {}, true, 2, "QZTBLTXT prints a QZ table file",
     {"QZ_QUIET=1", "QZ_NO_LOCK=1", "/F", "host paths"}},
    {QZTBLPRV_PATH, "QZTBLPRV", {}, true, 2, "QZTBLPRV shows what a run of a tool",
     {"QZ_DRIVE_A", "QZ_QUIET=1", "QZTBLUND", "QZTBLPRV QZTBLTXT /A"}},
};

// The parts of every help, in this order, each with a body.
const char* const kParts[] = {"\nUsage:\n",       "\nArguments and switches:\n", "\nDrives:\n",
                              "\nEnvironment:\n", "\nExit status:\n",            "\nExample:\n"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_whole_help(const HelpCase& c, const std::string& help) {
  EXPECT_EQ(help.rfind(c.begins, 0), 0u) << help;
  std::size_t at = 0;
  for (const char* part : kParts) {
    std::size_t found = help.find(part, at);
    ASSERT_NE(found, std::string::npos) << "no part " << part << " in order in\n" << help;
    // A heading followed by an indented body.
    EXPECT_EQ(help.compare(found + std::strlen(part), 2, "  "), 0) << part;
    at = found + 1;
  }
  for (const std::string& says : c.says) {
    EXPECT_NE(help.find(says), std::string::npos) << says << " in\n" << help;
  }
  EXPECT_NE(help.find(std::string("exit status ") + std::to_string(c.rejected) +
                      ", as for any command line that " + c.name + " does not take"),
            std::string::npos);
  // Paged or read in a terminal of 80 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(help.back(), '\n');
}

class Help : public testing::TestWithParam<HelpCase> {
 protected:
  void SetUp() override {
    write_sample(dir_);
    env_ = {{"QZ_DRIVE_C", dir_.path()}};
  }
  void TearDown() override {
    TempDir fresh;
    write_sample(fresh);
    EXPECT_EQ(dir_.snapshot(), fresh.snapshot()) << "a request for help changed a file";
  }
  RunResult run(const std::vector<std::string>& args,
                std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> env = env_;
    env.insert(more.begin(), more.end());
    return run_program(GetParam().program, args, dir_.path(), env);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_P(Help, DoubleDashHelpPrintsTheWholeHelpOnStandardOutput) {
  const HelpCase& c = GetParam();
  RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  expect_whole_help(c, r.out);
  // Among other words: a DOS program's words are its own, the preview's the tool's.
  const bool preview = c.name == std::string("QZTBLPRV");
  const std::vector<std::vector<std::string>> others =
      preview ? std::vector<std::vector<std::string>>{{"--help", "IN"}}
              : std::vector<std::vector<std::string>>{{"IN", "--help"}, {"--help", "/DC"},
                                                       {"--help", "--version"}};
  for (const std::vector<std::string>& args : others) {
    RunResult again = run(args, {{"QZ_QUIET", "1"}});
    EXPECT_EQ(again.status, 0) << args[0];
    EXPECT_EQ(again.out, r.out) << args[0];
    EXPECT_EQ(again.err, "");
  }
}

TEST_P(Help, DoubleDashVersionPrintsTheNameAndTheProjectsVersion) {
  const HelpCase& c = GetParam();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "--help"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.name) + " (qztables) " + QZ_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(Help, QuestionMarkKeepsTheUsageAndStatusWithTheHelpOnStandardError) {
  const HelpCase& c = GetParam();
  RunResult bad = run(c.bad);
  EXPECT_EQ(bad.status, c.rejected);
  const std::string usage = c.usage_on_err ? bad.err : bad.out;
  ASSERT_EQ(usage.rfind("Usage: ", 0), 0u) << usage;
  const std::string help = run({"--help"}).out;
  const bool preview = c.name == std::string("QZTBLPRV");
  std::vector<std::vector<std::string>> lines = {{"/?"}};
  if (!preview) lines.insert(lines.end(), {{"IN", "/?"}, {"/?", "/DC"}});
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args.size());
    RunResult r = run(args);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.status, c.rejected);
    EXPECT_EQ(r.err, help);
  }
  // QZ_QUIET turns off the notes, not the help that was asked for.
  EXPECT_EQ(run({"/?"}, {{"QZ_QUIET", "1"}}).err, help);
}

// The help and the page agree: every range of numbers that the help gives is one the
// page gives (QZTBLINS takes /N0 to /N31, and both say so).
TEST_P(Help, GivesNoRangeThatItsPageDoesNot) {
  const HelpCase& c = GetParam();
  const std::string page = read_file(std::string(QZ_MAN_DIR) + "/" + c.name + ".1");
  ASSERT_FALSE(page.empty());
  const std::string help = run({"--help"}).out;
  const std::regex range("[0-9]+ to [0-9]+");
  for (auto m = std::sregex_iterator(help.begin(), help.end(), range);
       m != std::sregex_iterator(); ++m) {
    EXPECT_NE(page.find(m->str()), std::string::npos)
        << c.name << ".1 does not give the range " << m->str() << " of the help";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Help, testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
