// QZTBLPRV against real runs of the tools: for each case the preview prints what the
// real run prints, then exactly the files that run changed, with the same status, and
// leaves its own copy of the product and the working directory as they were, to the
// byte and hidden files included. Cases on the sample product and on the small
// products of the tools' own tests, runs that fail among them; then QZTBLPRV's own
// command line, the lock it takes, and what it cannot show.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/memory_env.h"
#include "lib/platform/overlay_env.h"
#include "preview/preview_tool.h"
#include "tests/delete/delete_product.h"
#include "tests/install/sample_product.h"
#include "tests/preview/preview_check.h"
#include "tests/remove/remove_product.h"
#include "tests/support/capture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"

namespace qz::test {
namespace {

// QZTBLPRV's main run in this process over env with the given words (the program's
// name first), its output and notes kept in out and err.
int preview_in_process(Env& env, std::vector<std::string> words, Captured& out, Captured& err) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return preview_main(static_cast<int>(words.size()), argv.data(), env, out.stream(),
                      err.stream());
}

// Hidden files beside the product's, which no run may touch.
Files with_hidden(Files files) {
  files["QZSYS/.keep"] = Bytes{'k'};
  files["WORK/.keep"] = Bytes{'w'};
  return files;
}

Files sample() { return with_hidden(sample_product()); }

Files sample_with(const std::string& path, const std::string& text) {
  Files files = sample();
  files[path] = Bytes(text.begin(), text.end());
  return files;
}

Files sample_without(const std::string& path) {
  Files files = sample();
  files.erase(path);
  return files;
}

// AA, BB, CC and DD of the removal tests, all installed.
Files remove_product() {
  return with_hidden({{kTableOfTables, tables_file({"AA", "BB", "CC", "DD"})},
                      {kNamesFile, Bytes{'n', '\n'}},
                      {table_path("AA"), table_bytes(aa_table())},
                      {table_path("BB"), table_bytes(bb_table())},
                      {table_path("CC"), table_bytes(cc_table())},
                      {table_path("DD"), dd_bytes()}});
}

// The product of the delete tests, with or without a copy in WORK made before.
Files delete_product(bool with_copy) {
  Files files = with_hidden({{"QZSYS/QZTABTAB.LD4", installed_bytes()},
                             {"QZSYS/QZAPNAME.LD4", Bytes{'i', '\n'}},
                             {"QZSYS/QZBBTABL.LD4", Bytes{'t'}}});
  if (with_copy) {
    files["WORK/QZTABTAB.BAK"] = copy_of(table_of_tables_image(kInstalled), kInstalledBase,
                                         kInstalledEnd);
    files["WORK/QZAPNAME.BAK"] = Bytes{'c', '\n'};
  }
  return files;
}

// AA to install, whose field is to join block 1 of BB, whose table fills the image.
Files full_product() {
  TableSpec bb{"BRAVO", 2, {{Field(1)}}, {}};
  std::size_t start = build_table(bb).top;
  BlockSpec block((kImageSize - start) / kEntrySize, EntrySpec{7, 1, 1});  // fillers
  block.front() = EntrySpec{2, 1, 1};  // its own field first
  bb.blocks.push_back(block);
  TableSpec aa{"ALPHA", 1, {{Field(1)}}, {Ref(2, 1)}};
  return with_hidden({{"QZSYS/QZTABTAB.LD4", table_of_tables_file({"  ", "BB"})},
                      {"QZSYS/QZAATABL.LD4", table_file_bytes(aa, true, 0)},
                      {"QZSYS/QZBBTABL.LD4", table_file_bytes(bb, true, 0)}});
}

// The sample with WORK/TEXT: the text of one of its tables as QZTBLTXT prints it, with
// the first `from` replaced by `to` ("" for nothing).
Files sample_with_text(const std::string& table, table_kind kind, const std::string& from,
                       const std::string& to) {
  Files files = sample();
  std::string text = print_table_text(files.at(table), kind).text;
  if (!from.empty()) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  files["WORK/TEXT"] = Bytes(text.begin(), text.end());
  return files;
}

// PY's table with its field 2 of file 2 renamed HOURS to XOURS, which the tools accept.
Files renamed_py_field() {
  return sample_with_text("QZSYS/QZPYTABL.LD4", table_kind::kApplication,
                          "bytes 48 4F 55 52 53 20 20", "bytes 58 4F 55 52 53 20 20");
}

// PY's table with a field that names a block beyond its last, which they refuse.
Files py_beyond_its_blocks() {
  return sample_with_text("QZSYS/QZPYTABL.LD4", table_kind::kApplication,
                          "block none", "block 7");
}

// A QZTBLTXT /A run, shown as a table of that kind under its host path.
PreviewCase text_write(std::string name, Files files, std::vector<std::string> arguments,
                       table_kind kind = table_kind::kApplication) {
  PreviewCase c;
  c.name = std::move(name);
  c.files = std::move(files);
  c.command = {"QZTBLTXT"};
  c.command.insert(c.command.end(), arguments.begin(), arguments.end());
  c.cwd = "WORK";
  c.written_table = kind;
  return c;
}

PreviewCase preview(std::string name, Files files, std::vector<std::string> command,
                    std::string cwd = ".", std::string redirected = "") {
  PreviewCase c;
  c.name = std::move(name);
  c.files = std::move(files);
  c.command = std::move(command);
  c.cwd = std::move(cwd);
  c.redirected = std::move(redirected);
  return c;
}

// The case after real runs made first on both copies.
PreviewCase after(std::vector<std::vector<std::string>> earlier, PreviewCase c) {
  c.earlier = std::move(earlier);
  return c;
}

PreviewCase with_read_only(std::vector<std::string> paths, PreviewCase c) {
  c.read_only = std::move(paths);
  return c;
}

std::vector<PreviewCase> cases() {
  std::vector<PreviewCase> out = {
      preview("install_a_new_prefix", sample(), {"QZTBLINS", "IN"}),
      preview("install_in_lower_case", sample(), {"qztblins", "in", "/dc"}),
      preview("install_an_installed_prefix", sample(), {"QZTBLINS", "AR"}),
      after({{"QZTBLINS", "IN"}}, preview("install_again", sample(), {"QZTBLINS", "IN"})),
      preview("install_with_a_new_number", sample(), {"QZTBLINS", "IN", "/N5"}),
      preview("install_into_a_file", sample(), {"QZTBLINS", "IN", ">INSTALL.LOG"}, "WORK",
              "WORK/INSTALL.LOG"),
      preview("install_appended_to_a_file", sample_with("WORK/INSTALL.LOG", "an earlier run\n"),
              {"QZTBLINS", ">>INSTALL.LOG", "IN"}, "WORK", "WORK/INSTALL.LOG"),
      preview("remove_by_prefix", remove_product(), {"QZTBLREM", "BB"}),
      preview("remove_by_number", remove_product(), {"QZTBLREM", "/N2"}),
      after({{"QZTBLINS", "IN"}},
            preview("remove_what_the_sample_installed", sample(), {"QZTBLREM", "IN"})),
      preview("delete_to_a_new_copy", delete_product(false), {"QZTBLDEL", "BB", "BAK"}, "WORK"),
      preview("delete_to_an_existing_copy", delete_product(true), {"QZTBLDEL", "XX", "bak"},
              "WORK"),
      // Runs that fail.
      preview("install_usage", sample(), {"QZTBLINS"}),
      preview("install_usage_into_a_file", sample(), {"QZTBLINS", ">USAGE.TXT", "/X"}, "WORK",
              "WORK/USAGE.TXT"),
      preview("remove_usage", remove_product(), {"QZTBLREM", "BB", "/N99"}),
      preview("delete_usage", delete_product(false), {"QZTBLDEL", "BB"}, "WORK"),
      preview("delete_of_an_application_not_there", delete_product(false),
              {"QZTBLDEL", "ZZ", "BAK"}, "WORK"),
      preview("missing_table_of_tables", sample_without(kSampleTableOfTables), {"QZTBLINS", "IN"}),
      preview("remove_without_a_table_of_tables", sample_without(kSampleTableOfTables),
              {"QZTBLREM", "GL"}),
      with_read_only({"QZSYS/QZGLTABL.LD4"},
                     preview("read_only_table", sample(), {"QZTBLINS", "IN"})),
      with_read_only({kSampleTableOfTables},
                     preview("read_only_table_of_tables", sample(), {"QZTBLINS", "IN"})),
      with_read_only({kNamesFile},
                     preview("read_only_names_file", remove_product(), {"QZTBLREM", "CC"})),
      preview("table_full", full_product(), {"QZTBLINS", "AA"}),
      // QZTBLTXT /A writing a table back from its text, the change a user makes by hand.
      text_write("text_written_back", renamed_py_field(),
                 {"/A", "TEXT", "../QZSYS/QZPYTABL.LD4"}),
      text_write("text_switch_in_lower_case", renamed_py_field(),
                 {"/a", "TEXT", "../QZSYS/QZPYTABL.LD4"}),
      text_write("text_written_back_unchanged", sample_with_text("QZSYS/QZGLTABL.LD4",
                 table_kind::kApplication, "", ""), {"/A", "TEXT", "../QZSYS/QZGLTABL.LD4"}),
      text_write("text_of_the_table_of_tables",
                 sample_with_text(kSampleTableOfTables, table_kind::kTableOfTables,
                                  "slot 4   free", "slot 4   \"IN\""),
                 {"/A", "TEXT", "../QZSYS/QZTABTAB.LD4"}, table_kind::kTableOfTables),
      text_write("text_to_a_new_file_as_a_table_of_tables",
                 sample_with_text(kSampleTableOfTables, table_kind::kTableOfTables, "", ""),
                 {"/A", "/T", "TEXT", "SLOTS.BIN"}, table_kind::kTableOfTables),
      text_write("text_of_a_table_the_tools_refuse", py_beyond_its_blocks(),
                 {"/A", "TEXT", "../QZSYS/QZPYTABL.LD4"}),
      text_write("text_of_a_table_the_tools_refuse_forced", py_beyond_its_blocks(),
                 {"/F", "/A", "TEXT", "../QZSYS/QZPYTABL.LD4"}),
      text_write("text_cut_short",
                 sample_with_text("QZSYS/QZPYTABL.LD4", table_kind::kApplication,
                                  "end files", "# end files"),
                 {"/A", "TEXT", "../QZSYS/QZPYTABL.LD4"}),
      text_write("text_usage", renamed_py_field(), {"/A", "TEXT"}),
      with_read_only({"QZSYS/QZPYTABL.LD4"},
                     text_write("text_onto_a_read_only_table", renamed_py_field(),
                                {"/A", "TEXT", "../QZSYS/QZPYTABL.LD4"})),
      // Redirections the tool refuses, going on with standard output: the preview shows
      // no file text, neither a table's bytes nor what a file held before.
      preview("install_redirected_into_a_forbidden_name",
              sample_with("WORK/A*B.LOG", "there before\n"), {"QZTBLINS", "IN", ">A*B.LOG"},
              "WORK"),
      preview("install_redirected_into_a_missing_folder", sample(),
              {"QZTBLINS", "IN", ">\\NOPE\\LOG.TXT"}, "WORK"),
      preview("install_appended_onto_a_table", sample(),
              {"QZTBLINS", "IN", ">>\\QZSYS\\QZGLTABL.LD4"}),
  };
  // Onto each file of the product, which a redirection never empties.
  for (const auto& [path, bytes] : sample_product()) {
    std::string name = path.substr(path.rfind('/') + 1);
    std::string dos = ">\\" + path;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::string id = name;
    std::replace(id.begin(), id.end(), '.', '_');
    out.push_back(preview("install_redirected_onto_" + id, sample(), {"QZTBLINS", "IN", dos}));
  }
#ifdef QZTBLUND_PATH
  out.push_back(after({{"QZTBLINS", "IN"}}, preview("undo_after_install", sample(), {"QZTBLUND"})));
  out.push_back(
      after({{"QZTBLREM", "BB"}}, preview("undo_after_remove", remove_product(), {"QZTBLUND"})));
  out.push_back(preview("undo_with_nothing_to_undo", sample(), {"QZTBLUND"}));
#endif
  return out;
}

class Preview : public testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, ShowsWhatTheRunDoesAndChangesNothing) { check_preview(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, Preview, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// ---- QZTBLPRV's own command line.

struct OwnLine {
  std::string name;
  std::vector<std::string> args;
  int status;
  bool usage_on_out;  // else on standard error
};

std::ostream& operator<<(std::ostream& os, const OwnLine& c) { return os << c.name; }

class OwnCommandLine : public testing::TestWithParam<OwnLine> {};

TEST_P(OwnCommandLine, GivesItsUsageAndRunsNothing) {
  const OwnLine& c = GetParam();
  TempDir dir;
  dir.write("QZSYS/QZTABTAB.LD4", sample_product()[kSampleTableOfTables]);
  const auto untouched = dir.entries();
  RunResult usage = run_in(dir, QZTBLPRV_PATH, {});
  ASSERT_EQ(usage.status, 2);
  ASSERT_EQ(usage.err.rfind("Usage: QZTBLPRV", 0), 0u);
  RunResult help = run_in(dir, QZTBLPRV_PATH, {"--help"});
  RunResult r = run_in(dir, QZTBLPRV_PATH, c.args);
  EXPECT_EQ(r.status, c.status);
  // /? adds the help on standard error to the usage on standard output.
  EXPECT_EQ(r.out, c.usage_on_out ? usage.err : "");
  EXPECT_EQ(r.err, c.usage_on_out ? help.out : usage.err);
  EXPECT_EQ(dir.entries(), untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OwnCommandLine,
    testing::Values(OwnLine{"nothing", {}, 2, false},
                    OwnLine{"a_tool_it_does_not_preview", {"QZTBLCHK", "/DC"}, 2, false},
                    OwnLine{"a_name_near_a_tool", {"QZTBLINSX", "IN"}, 2, false},
                    OwnLine{"a_path_to_the_tool", {"/usr/bin/QZTBLINS", "IN"}, 2, false},
                    OwnLine{"question_mark", {"/?"}, 2, true},
                    OwnLine{"question_mark_with_more", {"/?", "IN"}, 2, true}),
    [](const auto& info) { return info.param.name; });

// ---- The lock, in memory: another run holds it where nothing could release it, so a
// preview that asks for it is refused, as the tool would be, and says what the tool says.

TEST(PreviewLock, IsTakenAsTheToolTakesIt) {
  MemoryEnv memory;
  memory.set_variable("QZ_DRIVE_C", "/p");
  memory.set_variable("QZ_QUIET", "1");  // the tools' notes are not this test's
  for (const auto& [path, bytes] : sample_product()) ASSERT_TRUE(memory.put_file("/p/" + path, bytes));
  ASSERT_TRUE(memory.put_directory("/p/WORK"));
  ASSERT_TRUE(memory.set_cwd("/p/WORK"));
  struct Run {
    std::vector<std::string> command;
    int locked;  // the lock file of the directory the tool locks
    std::string out;
  };
  bool made = false;
  int product = memory.open_lock_file("/p/QZSYS/.qzlock", &made);
  int work = memory.open_lock_file("/p/WORK/.qzlock", &made);
  ASSERT_EQ(memory.lock(product, LockMode::kExclusive, kWaitForever), 0);
  ASSERT_EQ(memory.lock(work, LockMode::kExclusive, kWaitForever), 0);
  const auto before = memory.files();
  for (const Run& run : {Run{{"QZTBLPRV", "QZTBLINS", "IN"}, product,
                             "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n"},
                         Run{{"QZTBLPRV", "QZTBLREM", "GL"}, product,
                             "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n"},
                         Run{{"QZTBLPRV", "QZTBLDEL", "GL", "BAK"}, work,
                             "Can't open file for writing\n"}}) {
    SCOPED_TRACE(run.command[1]);
    Captured out;
    Captured err;
    int status = preview_in_process(memory, run.command, out, err);
    EXPECT_EQ(out.take(), run.out + "No file would change.\n");
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(status, 1);
  }
  memory.close(product);
  memory.close(work);
  EXPECT_EQ(memory.files(), before);
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

// A redirected file that is a link to another user's file: the tool refuses it (a link
// is never written through), and the preview shows none of that file's text.
TEST(PreviewRedirection, ShowsNoTextOfALinkTheRunRefused) {
  TempDir dir;
  for (const auto& [path, bytes] : sample()) dir.write(path, bytes);
  dir.write_text("VICTIM.TXT", "the victim's text\n");
  std::filesystem::create_symlink(dir.at("VICTIM.TXT"), dir.at("WORK/LOG.TXT"));
  RunResult plain = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN"});
  for (const std::string redirection : {">LOG.TXT", ">>LOG.TXT"}) {
    SCOPED_TRACE(redirection);
    RunResult r = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN", redirection}, "WORK");
    EXPECT_EQ(r.out, "Error opening redirected output file.\n" + plain.out);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(dir.read_text("VICTIM.TXT"), "the victim's text\n");
}

// ---- The lock file on disk, while another user changes it under the preview: between
// the layer's look at .qzlock and its open below, the file is removed, removed and made
// again, or made a link to a file that does not exist. The preview creates nothing on
// disk (no .qzlock of root's, no file at the link's end) and shows the run as before.

struct LockRace {
  std::string name;
  std::function<void(const TempDir&)> race;
  int status = 0;  // 1: the run cannot take the lock, as the tool could not
};

std::ostream& operator<<(std::ostream& os, const LockRace& c) { return os << c.name; }

class PreviewLockRace : public testing::TestWithParam<LockRace> {};

TEST_P(PreviewLockRace, CreatesNothingOnDisk) {
  TempDir dir;
  for (const auto& [path, bytes] : sample()) dir.write(path, bytes);
  dir.write("QZSYS/.qzlock", {});
  const std::string lock = dir.at("QZSYS/.qzlock");
  RunResult plain = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN"});
  ASSERT_EQ(plain.status, 0) << plain.out;

  ProductEnv env(dir.path());
  bool raced = false;
  std::map<std::string, std::string> after_race;
  env.on_call([&](Op op, const std::string& path) {
    if (op == Op::kOpen && path == lock && !raced) {
      raced = true;
      GetParam().race(dir);
      after_race = dir.entries();
    }
    return 0;
  });
  Captured out;
  Captured err;
  int status = -1;
  {
    CwdGuard cwd(dir.path());
    status = preview_in_process(env, {"QZTBLPRV", "QZTBLINS", "IN"}, out, err);
  }
  ASSERT_TRUE(raced);
  EXPECT_EQ(dir.entries(), after_race) << "the preview changed the disk";
  EXPECT_FALSE(std::filesystem::exists(dir.at("ELSEWHERE"))) << "made at the link's end";
  std::string shown = out.take();
  EXPECT_EQ(status, GetParam().status) << shown << err.take();
  if (GetParam().status == 0) {
    EXPECT_EQ(shown, plain.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Races, PreviewLockRace,
    testing::Values(
        LockRace{"removed",
                 [](const TempDir& d) { std::filesystem::remove(d.at("QZSYS/.qzlock")); }},
        LockRace{"removed_and_made_again",
                 [](const TempDir& d) {
                   std::filesystem::remove(d.at("QZSYS/.qzlock"));
                   d.write("QZSYS/.qzlock", {});
                 }},
        LockRace{"made_a_link",
                 [](const TempDir& d) {
                   std::filesystem::remove(d.at("QZSYS/.qzlock"));
                   std::filesystem::create_symlink(d.at("ELSEWHERE"), d.at("QZSYS/.qzlock"));
                 },
                 1}),
    [](const auto& info) { return info.param.name; });

// A lock file the layer below had not when the preview made its own in memory, made a
// FIFO there before the layer locks its namesake below (the second look at that name):
// the preview neither waits on it nor makes anything, and shows the run. Run in a child
// that an alarm ends, so that a preview that waits fails instead of hanging.
TEST(PreviewLockRace, NeverWaitsOnAFifoInTheLockFilesPlace) {
  TempDir dir;
  for (const auto& [path, bytes] : sample()) dir.write(path, bytes);
  const std::string lock = dir.at("QZSYS/.qzlock");
  RunResult plain = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_FALSE(dir.exists("QZSYS/.qzlock"));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    ProductEnv env(dir.path());
    int looks = 0;
    env.on_call([&](Op op, const std::string& path) {
      if (op == Op::kStat && path == lock && ++looks == 2) ::mkfifo(lock.c_str(), 0600);
      return 0;
    });
    Captured out;
    Captured err;
    if (::chdir(dir.path().c_str()) != 0) _exit(126);
    int status = preview_in_process(env, {"QZTBLPRV", "QZTBLINS", "IN"}, out, err);
    _exit(looks >= 2 && out.take() == plain.out ? status : 125);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the preview waited on the FIFO (ended by signal "
                                 << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "125: not raced, or not the plain preview's output";
}

// ---- What the preview cannot show as the run would go: a redirection appended to a
// file too large for the layer to take up into memory.

TEST(PreviewLimits, ARunItCannotHoldEndsWithItsOwnStatus) {
  TempDir dir;
  for (const auto& [path, bytes] : sample()) dir.write(path, bytes);
  dir.write("WORK/LOG", {});
  ASSERT_EQ(::truncate(dir.at("WORK/LOG").c_str(), OverlayEnv::kTakeUpLimit + 1), 0);
  const auto untouched = dir.entries();
  RunResult r = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN", ">>LOG"}, "WORK");
  EXPECT_EQ(r.status, kPreviewFailed);
  EXPECT_NE(r.err.find("QZTBLPRV: C:\\WORK\\LOG: a file too large for the preview would be "
                       "changed; the run would not go as shown.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.entries(), untouched);
}

// A preview that cannot be written whole does not pass for the run's.
TEST(PreviewLimits, APreviewThatCannotBeWrittenEndsWithItsOwnStatus) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to write to";
  TempDir dir;
  for (const auto& [path, bytes] : sample()) dir.write(path, bytes);
  pid_t pid = spawn_program(QZTBLPRV_PATH, {"QZTBLINS", "IN"}, dir.path(),
                            {{"QZ_DRIVE_C", dir.path()}}, full, -1);
  ::close(full);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kPreviewFailed);
}

// ---- The README's example is a real preview of the bundled sample.

TEST(PreviewReadme, ShowsARealPreviewOfTheSample) {
  std::ifstream in(QZ_README);
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string command = "$ QZ_DRIVE_C=$qz QZTBLPRV QZTBLINS IN\n";
  std::size_t at = readme.find(command);
  ASSERT_NE(at, std::string::npos) << "the README shows no preview of QZTBLINS IN";
  at += command.size();
  std::string shown = readme.substr(at, readme.find("```\n", at) - at);
  TempDir dir;
  std::filesystem::copy(QZ_SAMPLE_DIR "/QZSYS", dir.at("QZSYS"));
  RunResult r = run_in(dir, QZTBLPRV_PATH, {"QZTBLINS", "IN"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(shown, r.out) << "the README's preview is not what QZTBLPRV prints";
}

}  // namespace
}  // namespace qz::test
