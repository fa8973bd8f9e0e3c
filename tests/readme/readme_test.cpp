// The README's examples with a "$ " prompt, run as typed: in the repository's root, with
// the programs of this build on PATH and the reader's editor changing nothing. Each
// session begins with the line that makes its fresh scratch folder (qz=$(mktemp -d))
// and runs in one shell to the end of its section. Where the README shows what a
// command prints (the lines after it in its block), it prints exactly that (standard output and standard error as a
// terminal shows them); where it shows nothing, the command succeeds. Nothing is left
// in the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

struct command {
  std::string line;   // without the prompt
  std::string shown;  // what the README shows it print
  int at = 0;         // its line in the README
};

struct session {
  std::vector<command> commands;
};

constexpr char kFreshFolder[] = "qz=$(mktemp -d)";

// The sessions of the README; a prompt outside a session is a failure of the test.
std::vector<session> sessions_of(const std::string& readme) {
  std::vector<session> out;
  std::istringstream lines(readme);
  bool in_block = false;
  bool in_session = false;
  std::size_t indent = 0;  // of the block's fence, which its lines share
  bool prompted = false;   // a command of this session came before in this block
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::size_t first = std::min(line.find_first_not_of(' '), line.size());
    if (line.compare(first, 3, "```") == 0) {
      in_block = !in_block;
      indent = first;
      prompted = false;
      continue;
    }
    std::string bare = line.substr(std::min(indent, first));
    if (!in_block) {
      if (line.rfind("## ", 0) == 0) in_session = false;
      continue;
    }
    if (bare.rfind("$ ", 0) == 0) {
      std::string cmd = bare.substr(2);
      if (cmd.rfind(kFreshFolder, 0) == 0) {
        out.emplace_back();
        in_session = true;
      }
      EXPECT_TRUE(in_session) << "README.md:" << number
                              << ": an example that makes no fresh folder: " << cmd;
      if (!in_session) continue;
      out.back().commands.push_back({cmd, "", number});
      prompted = true;
    } else if (prompted) {
      out.back().commands.back().shown += bare + "\n";
    }
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(Readme, ExamplesRunAsTyped) {
  const std::vector<session> sessions = sessions_of(read_file(QZ_README));
  ASSERT_FALSE(sessions.empty()) << "no example with a prompt in the README";
  const std::set<std::string> repository = entries_of(QZ_REPO_DIR);
  const char* path = std::getenv("PATH");
  for (const session& s : sessions) {
    SCOPED_TRACE("README.md:" + std::to_string(s.commands.front().at));
    TempDir dir;  // TMPDIR: the fresh folders of mktemp -d
    dir.mkdir("out");
    dir.mkdir("tmp");
    std::string script = "cd " + std::string(QZ_REPO_DIR) + " || exit 99\n";
    for (std::size_t i = 0; i < s.commands.size(); ++i) {
      const std::string out = dir.at("out/" + std::to_string(i));
      script += "{\n" + s.commands[i].line + "\n} >" + out + " 2>&1\necho $? >" + out +
                ".status\n";
    }
    dir.write("session.sh", Bytes(script.begin(), script.end()));
    RunResult r = run_program("/bin/bash", {dir.at("session.sh")}, dir.path(),
                              {{"PATH", std::string(QZ_PROGRAM_DIRS) + (path ? path : "")},
                               {"TMPDIR", dir.at("tmp")},
                               {"EDITOR", "true"},
                               {"QZ_DRIVE_C", ""},
                               {"QZ_QUIET", ""},
                               {"QZ_NO_LOCK", ""}});
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < s.commands.size(); ++i) {
      const command& c = s.commands[i];
      SCOPED_TRACE("README.md:" + std::to_string(c.at) + ": $ " + c.line);
      const std::string out = dir.at("out/" + std::to_string(i));
      const std::string printed = read_file(out);
      const std::string status = read_file(out + ".status");
      if (c.shown.empty()) {
        EXPECT_EQ(status, "0\n") << printed;
      } else {
        EXPECT_EQ(printed, c.shown);
      }
    }
  }
  EXPECT_EQ(entries_of(QZ_REPO_DIR), repository) << "an example left a file in the repository";
}

}  // namespace
}  // namespace qz::test
