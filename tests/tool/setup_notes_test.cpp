// The usual setup mistakes, as a new user makes them with the built programs: each
// gets one note on standard error after the notes the programs print anyway, found
// from the drive map, the command line or the bytes already read; standard output and
// the exit status are those of the same run under QZ_QUIET=1, which leaves the new note
// out with every other. A setup without the mistake gets no such note.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/install/sample_product.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

// The sample product in ROOT/QZSYS; ROOT/other/work is a folder of another drive.
struct SetupCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // ROOT stands for the folder of the test
  std::string cwd;                         // below ROOT
  std::string out;                         // standard output; "*" where only QUIET tells
  int status;
  std::string err;  // ROOT stands for the folder of the test
  std::function<void(const TempDir&)> setup = nullptr;
};

std::ostream& operator<<(std::ostream& os, const SetupCase& c) { return os << c.name; }

const std::string kMissingTables = "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n";
const std::string kMissingOnD = "File: D:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n";
const std::map<std::string, std::string> kTwoDrives = {{"QZ_DRIVE_C", "ROOT"},
                                                       {"QZ_DRIVE_D", "ROOT/other"}};

void print_text_of_py(const TempDir& d) {
  RunResult r = run_program(QZTBLTXT_PATH, {"QZSYS/QZPYTABL.LD4"}, d.path());
  d.write("py.txt", Bytes(r.out.begin(), r.out.end()));
}

const SetupCase kCases[] = {
    // ---- A drive variable that names the QZSYS folder itself.
    {"drive_names_qzsys", QZTBLINS_PATH, {"IN"}, {{"QZ_DRIVE_C", "ROOT/QZSYS"}}, "",
     kMissingTables, 1,
     "QZTBLINS: ROOT/QZSYS/QZSYS: No such file or directory\n"
     "QZTBLINS: QZ_DRIVE_C names a QZSYS folder; a drive's root is the folder that holds "
     "QZSYS: QZ_DRIVE_C=ROOT\n"},
    {"drive_names_qzsys_in_other_letters", QZTBLREM_PATH, {"IN", "/DE"},
     {{"QZ_DRIVE_E", "ROOT/QzSys"}}, "", "File: E:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n",
     1,
     "QZTBLREM: ROOT/QzSys/QZSYS: No such file or directory\n"
     "QZTBLREM: QZ_DRIVE_E names a QZSYS folder; a drive's root is the folder that holds "
     "QZSYS: QZ_DRIVE_E=ROOT\n"},
    {"drive_names_qzsys_for_the_check", QZTBLCHK_PATH, {}, {{"QZ_DRIVE_C", "ROOT/QZSYS"}}, "",
     kMissingTables, 2,
     "QZTBLCHK: ROOT/QZSYS/QZSYS/QZTABTAB.LD4: No such file or directory\n"
     "QZTBLCHK: QZ_DRIVE_C names a QZSYS folder; a drive's root is the folder that holds "
     "QZSYS: QZ_DRIVE_C=ROOT\n"},
    {"drive_right", QZTBLINS_PATH, {"IN"}, {{"QZ_DRIVE_C", "ROOT/elsewhere"}}, "",
     kMissingTables, 1, "QZTBLINS: ROOT/elsewhere/QZSYS: No such file or directory\n"},
    // ---- A working directory that makes another drive the current one.
    {"current_drive_from_the_working_directory", QZTBLINS_PATH, {"IN"}, kTwoDrives,
     "other/work", kMissingOnD, 1,
     "QZTBLINS: ROOT/other/QZSYS: No such file or directory\n"
     "QZTBLINS: the current drive is D, whose root holds the working directory; /DC names "
     "drive C\n"},
    {"current_drive_for_the_undo", QZTBLUND_PATH, {}, kTwoDrives, "other/work",
     "Directory: D:\\QZSYS missing or no access.\n", 1,
     "QZTBLUND: ROOT/other/QZSYS: No such file or directory\n"
     "QZTBLUND: the current drive is D, whose root holds the working directory; /DC names "
     "drive C\n"},
    {"current_drive_for_the_copy", QZTBLDEL_PATH, {"IN", "BAK"}, kTwoDrives, "other/work",
     "Can't find file: QZTABTAB.BAK\n", 1,
     "QZTBLDEL: ROOT/other/QZSYS/QZTABTAB.LD4: No such file or directory\n"
     "QZTBLDEL: the current drive is D, whose root holds the working directory; /DC names "
     "drive C\n"},
    {"current_drive_without_another", QZTBLREM_PATH, {"IN"},
     {{"QZ_DRIVE_C", ""}, {"QZ_DRIVE_D", "ROOT/other"}}, "other/work", kMissingOnD, 1,
     "QZTBLREM: ROOT/other/QZSYS: No such file or directory\n"
     "QZTBLREM: the current drive is D, whose root holds the working directory\n"},
    {"current_drive_named", QZTBLINS_PATH, {"IN", "/DD"}, kTwoDrives, "other/work", kMissingOnD,
     1, "QZTBLINS: ROOT/other/QZSYS: No such file or directory\n"},
    {"current_drive_c", QZTBLINS_PATH, {"IN"}, {{"QZ_DRIVE_C", "ROOT/other"}}, "other/work",
     kMissingTables, 1, "QZTBLINS: ROOT/other/QZSYS: No such file or directory\n"},
    // ---- A text given to QZTBLTXT without /A.
    {"text_without_a", QZTBLTXT_PATH, {"py.txt"}, {}, "", "*", 1,
     "QZTBLTXT: py.txt: not in load format: the file ends inside the data of the record at "
     "file offset 0 (MORE\n"
     "QZTBLTXT: py.txt is a QZTBLTXT text; QZTBLTXT /A py.txt TABLE writes it back\n",
     print_text_of_py},
    {"text_without_its_first_line", QZTBLTXT_PATH, {"my py.txt"}, {}, "", "*", 1,
     "QZTBLTXT: my py.txt: not in load format: MORE\n"
     "QZTBLTXT: my py.txt is a QZTBLTXT text; QZTBLTXT /A 'my py.txt' TABLE writes it back\n",
     [](const TempDir& d) {
       print_text_of_py(d);
       std::string text = d.read_text("py.txt");
       text.erase(0, text.find('\n') + 1);
       d.write("my py.txt", Bytes(text.begin(), text.end()));
     }},
    {"bytes_that_are_no_text", QZTBLTXT_PATH, {"junk.txt"}, {}, "", "*", 1,
     "QZTBLTXT: junk.txt: not in load format: MORE\n",
     [](const TempDir& d) { d.write("junk.txt", Bytes{'k', 'i', 'n', 'd', ' ', 'x', '\n'}); }},
    // ---- A redirection with a drive letter.
    {"redirection_with_a_drive", QZTBLINS_PATH, {"IN", ">C:\\LOGS\\I.LOG"},
     {{"QZ_DRIVE_C", "ROOT"}}, "QZSYS", "*", 0,
     "QZTBLINS: ROOT/QZSYS/C:/LOGS/I.LOG: Invalid argument\n"
     "QZTBLINS: a redirection takes a path on the product's drive, without a drive letter: "
     "'>\\LOGS\\I.LOG'\n"},
    {"appending_redirection_with_a_drive", QZTBLINS_PATH, {"IN", ">>d:I.LOG"},
     {{"QZ_DRIVE_C", "ROOT"}}, "QZSYS", "*", 0,
     "QZTBLINS: ROOT/QZSYS/d:I.LOG: Invalid argument\n"
     "QZTBLINS: a redirection takes a path on the product's drive, without a drive letter: "
     "'>>I.LOG'\n"},
    {"redirection_into_a_missing_folder", QZTBLINS_PATH, {"IN", ">\\LOGS\\I.LOG"},
     {{"QZ_DRIVE_C", "ROOT"}}, "QZSYS", "*", 0,
     "QZTBLINS: ROOT/LOGS/I.LOG: No such file or directory\n"},
};

// err with ROOT for the folder of the test; "MORE" at the end of a line stands for the
// rest of that line.
void expect_notes(const std::string& err, const std::string& expected) {
  std::size_t more = expected.find("MORE\n");
  if (more == std::string::npos) {
    EXPECT_EQ(err, expected);
    return;
  }
  EXPECT_EQ(err.substr(0, more), expected.substr(0, more)) << err;
  std::size_t end = err.find('\n', more);
  ASSERT_NE(end, std::string::npos) << err;
  expect_notes(err.substr(end + 1), expected.substr(more + 5));
}

// One run of c in a fresh product, ROOT standing for its folder in what it printed.
RunResult run_case(const SetupCase& c, bool quiet) {
  TempDir dir;
  write_sample(dir);
  dir.mkdir("other");
  dir.mkdir("other/work");
  if (c.setup) c.setup(dir);
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : c.env) env[name] = replaced(value, "ROOT", dir.path());
  if (quiet) env["QZ_QUIET"] = "1";
  RunResult r = run_program(c.program, c.args, c.cwd.empty() ? dir.path() : dir.at(c.cwd), env);
  r.err = replaced(r.err, dir.path(), "ROOT");
  return r;
}

std::string without_text_notes(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(at, end - at);
    if (line.find(" is a QZTBLTXT text; ") == std::string::npos) kept += line;
    at = end;
  }
  return kept;
}

class SetupMistakes : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupMistakes, GetTheirNoteAndNothingElseChanges) {
  const SetupCase& c = GetParam();
  RunResult r = run_case(c, false);
  RunResult quiet = run_case(c, true);
  EXPECT_EQ(r.status, c.status);
  if (c.out != "*") {
    EXPECT_EQ(r.out, c.out);
  }
  expect_notes(r.err, c.err);
  EXPECT_EQ(r.out, quiet.out);
  EXPECT_EQ(r.status, quiet.status);
  // QZ_QUIET=1 leaves out every note; QZTBLTXT's messages, on standard error, stay.
  EXPECT_EQ(quiet.err, c.program == QZTBLTXT_PATH ? without_text_notes(r.err) : "");
}

INSTANTIATE_TEST_SUITE_P(NewUsers, SetupMistakes, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
