// A user who may write the tables but not the product directory: no replacement and no
// deletion can succeed there, so a run keeps no journal and goes on as the tools did
// before they kept one, with their own messages and status (what the build before the
// journal printed in each case, as user nobody), changing nothing.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/install/sample_product.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

// Changes user before it starts the program, so the tool itself is run unmodified; where this path
// is missing the cases are skipped, not failed.
constexpr char kSetpriv[] = "/usr/bin/setpriv";

struct UnwritableCase {
  const char* name;
  bool installed;  // on the sample after QZTBLINS IN, else on the sample as it is
  std::string program;
  std::vector<std::string> args;
  // The whole of standard output, compared exactly, so the order of the lines counts too.
  std::string out;
  int status;
};

// QZTBLINS indents its loading lines by two spaces, the default here; the QZTBLREM cases pass an
// empty indent.
std::string loading(const char* prefix, const char* indent = "  ") {
  return std::string(indent) + "Loading C:\\QZSYS\\QZ" + prefix + "TABL.LD4 ... loaded\n";
}

// Has to stay above kCases, which copies it while being initialised: objects in one source file
// are initialised in the order they are defined.
const std::string kRewriteTables = "Unable to rewrite C:\\QZSYS\\QZTABTAB.LD4.\n";

const UnwritableCase kCases[] = {
    {"install", false, QZTBLINS_PATH, {"IN"},
     "\nInstalling IN Table\n" + loading("IN") + kRewriteTables, 1},
    {"install_with_a_new_number", false, QZTBLINS_PATH, {"IN", "/N6"},
     "\nInstalling IN Table\n" + loading("IN") + kRewriteTables, 1},
    {"install_again_links_and_cannot_rewrite", false, QZTBLINS_PATH, {"AR"},
     "\nInstalling AR Table\n" + loading("AR") + "Can't delete C:\\QZSYS\\QZAPNAME.LD4\n" +
         loading("GL") + loading("IN") +
         "  Added Table: 4 File: 2 Field 3 to Table: 1 Block: 1.\n"
         "  Added block reference 3 to ACCOUNTS RECEIVABLE. Table: 4 Block 1.\n" +
         loading("PY") + "Unable to rewrite C:\\QZSYS\\QZARTABL.LD4.\n",
     1},
    {"install_that_changes_nothing", true, QZTBLINS_PATH, {"IN"},
     "\nInstalling IN Table\n" + loading("IN") + loading("AR") + loading("GL") + loading("PY"),
     0},
    {"install_under_another_number", true, QZTBLINS_PATH, {"IN", "/N6"},
     "\nInstalling IN Table\n" + loading("IN") +
         "Use QZTBLREM to remove application IN, number 4, before installing IN\n",
     1},
    {"remove_by_number", false, QZTBLREM_PATH, {"/N4"},
     loading("AR", "") + loading("GL", "") + "  Deleting from block 2:  4, 1, 0\n" +
         "Unable to rewrite C:\\QZSYS\\QZGLTABL.LD4.\n" + loading("IN", "") + loading("PY", "") +
         "  Deleting from block 1:  4, 2, 4\n" + "Unable to rewrite C:\\QZSYS\\QZPYTABL.LD4.\n",
     1},
    {"remove_installed", true, QZTBLREM_PATH, {"IN"}, kRewriteTables, 1},
    {"remove_unknown", false, QZTBLREM_PATH, {"ZZ"},
     "Loading C:\\QZSYS\\QZZZTABL.LD4 ... can't obtain access\n"
     "ZZ not found.  Specify table number with the /N option.\n",
     1},
};

class UnwritableDirectory : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableDirectory, RunsAsBeforeTheJournalAndChangesNothing) {
  // Only root can switch to another user id, and root itself is not held back by the mode bits set
  // below.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as user nobody";
  if (!std::filesystem::exists(kSetpriv)) GTEST_SKIP() << "needs setpriv (util-linux)";
  const UnwritableCase& c = GetParam();
  TempDir dir;
  write_sample(dir);
  const std::map<std::string, std::string> env = {{"QZ_DRIVE_C", dir.path()},
                                                  {"QZ_QUIET", "1"}};
  // Installs as root while QZSYS can still be written; IN then holds number 4, which is why the
  // later run with /N6 is refused.
  if (c.installed) {
    ASSERT_EQ(run_program(QZTBLINS_PATH, {"IN"}, dir.path(), env).status, 0);
  }
  // Lets the other user pass through the root directory to reach QZSYS.
  dir.chmod(".", 0755);
  // Makes the files writable for everyone, so that the directory's own mode is the one thing in
  // the run's way.
  for (const auto& entry : std::filesystem::directory_iterator(dir.at("QZSYS"))) {
    if (entry.is_regular_file()) dir.chmod("QZSYS/" + entry.path().filename().string(), 0666);
  }
  // Reading and searching stay allowed, but creating, renaming and deleting entries need write
  // permission on the directory.
  dir.chmod("QZSYS", 0555);
  // Taken after the last mode change, so a difference later can only come from the run.
  const auto before = dir.entries();
  // Clearing the supplementary groups keeps root's groups from granting access, and "--" ends
  // setpriv's own options before the program's name.
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                   c.program};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run_program(kSetpriv, args, dir.path(), env);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(dir.entries(), before);
  // The checks above are EXPECTs, so a mismatch still reaches this line and the directory gets its
  // write permission back.
  dir.chmod("QZSYS", 0755);
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableDirectory, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
