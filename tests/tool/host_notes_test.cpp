// The notes on standard error that follow the tools' failure messages: each failing run
// prints exactly the messages and status it always did, and one note line that says why
// in the host's terms; QZ_QUIET=1 leaves the note out and nothing else.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"
#include "tests/install/sample_product.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/tool_run.h"

namespace qz::test {
namespace {

// The host as the tests' product sees it, with QZ_QUIET=1 when quiet.
class QuietEnv : public EnvWrapper {
 public:
  // Wraps the environment it is given and answers one variable itself; what it does not override
  // stays with EnvWrapper.
  QuietEnv(Env& target, bool quiet) : EnvWrapper(target), quiet_(quiet) {}
  // QZ_QUIET is settled here in both states, so a value set in the shell that starts the tests
  // cannot switch the notes on or off. Unset is given as an empty string. Other names go on to the
  // wrapped environment.
  std::string getenv(const std::string& name) override {
    if (name == "QZ_QUIET") return quiet_ ? "1" : "";
    return EnvWrapper::getenv(name);
  }

 private:
  bool quiet_;
};

// Joins the parts byte for byte with nothing between them, so a file offset in a note counts
// through the earlier parts.
Bytes records(std::initializer_list<std::vector<std::uint8_t>> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A load-format file of one data record of `data` at address.
Bytes one_record(std::uint16_t address, const Bytes& data) {
  // The length goes through a 16-bit cast, so data must hold at most 65535 bytes; the cases here
  // pass 4 or 64.
  return encode_load_file(data.data(), static_cast<std::uint16_t>(data.size()), address, 1, 0);
}

// One failing run and all it should print. The last two members have defaults, so most cases leave
// them out; a case that needs cwd but refuses no call must still give nullptr for refuse.
struct NoteCase {
  // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  Tool tool;
  std::vector<std::string> args;
  // Works on the host's files directly before the run, to damage, move or protect them; null
  // leaves the sample as it is.
  std::function<void(const TempDir&)> setup;  // on the sample product
  std::string out;                            // standard output, as it always was
  int status;
  std::string note;  // the one line on standard error; ROOT stands for the product's root
  // Refuses some calls: (op, host path) -> errno, or 0.
  std::function<int(Op, const std::string&)> refuse = nullptr;
  std::string cwd = "";  // below the root
};

// Ends without a line end, because the failure text completes that line. It must stay above
// kCases, whose entries are built from it: objects at this level are initialised in the order they
// are written.
const std::string kInstallIn = "\nInstalling IN Table\n  Loading C:\\QZSYS\\QZINTABL.LD4 ... ";

void put(const TempDir& d, const std::string& file, const Bytes& bytes) {
  d.write("QZSYS/" + file, bytes);
}

// The bytes in the load check cases are the smallest that reach each check. A record opens with a
// length word, low byte first, and an address word: {40, 0, 0, 0, 1, 2, 3} promises 40 bytes at
// address 0 and holds 3, hence "3 of 40". {0x10, 0x00} stops after the length, {1} halfway through
// it. The letters BRAVO read as length 0x5242, which is 21058 and more than the 16384-byte image.
const NoteCase kCases[] = {
    {"missing_drive_variable", Tool::kInstall, {"IN", "/DE"}, nullptr,
     "File: E:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLINS: E:\\QZSYS: drive E has no host directory: QZ_DRIVE_E is not set\n"},
    {"missing_drive_variable_remove", Tool::kRemove, {"IN", "/DE"}, nullptr,
     "File: E:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLREM: E:\\QZSYS: drive E has no host directory: QZ_DRIVE_E is not set\n"},
    {"missing_drive_variable_undo", Tool::kUndo, {"/DE"}, nullptr,
     "Directory: E:\\QZSYS missing or no access.\n", 1,
     "QZTBLUND: E:\\QZSYS: drive E has no host directory: QZ_DRIVE_E is not set\n"},
    {"drive_that_is_no_letter", Tool::kRemove, {"IN", "/D1"}, nullptr,
     "File: 1:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLREM: 1:\\QZSYS: 1: is not a drive\n"},
    {"missing_table_of_tables", Tool::kRemove, {"IN"},
     [](const TempDir& d) { std::remove(d.at("QZSYS/QZTABTAB.LD4").c_str()); },
     "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLREM: ROOT/QZSYS/QZTABTAB.LD4: No such file or directory\n"},
    {"missing_product_directory", Tool::kInstall, {"IN"},
     [](const TempDir& d) { std::filesystem::rename(d.at("QZSYS"), d.at("ELSEWHERE")); },
     "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLINS: ROOT/QZSYS: No such file or directory\n"},
    {"read_only_table_of_tables", Tool::kInstall, {"IN"},
     [](const TempDir& d) { d.chmod("QZSYS/QZTABTAB.LD4", 0444); },
     "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZTABTAB.LD4: Permission denied; read-only: chmod u+w "
     "ROOT/QZSYS/QZTABTAB.LD4\n"},
    {"read_only_table", Tool::kInstall, {"IN"},
     [](const TempDir& d) { d.chmod("QZSYS/QZINTABL.LD4", 0444); },
     kInstallIn + "can't obtain access\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: Permission denied; read-only: chmod u+w "
     "ROOT/QZSYS/QZINTABL.LD4\n"},
    {"unreadable_table", Tool::kInstall, {"IN"}, nullptr, kInstallIn + "Table I/O Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: Input/output error\n",
     [](Op op, const std::string& path) {
       // Only the read fails. The open still succeeds, which is why the expected text is the I/O
       // error and not "can't obtain access".
       return op == Op::kRead && path.ends_with("QZINTABL.LD4") ? EIO : 0;
     }},
    {"unreadable_table_of_tables", Tool::kRemove, {"GL"}, nullptr,
     "C:\\QZSYS\\QZTABTAB.LD4 Table I/O Error\n", 1,
     "QZTBLREM: ROOT/QZSYS/QZTABTAB.LD4: Input/output error\n",
     [](Op op, const std::string& path) {
       // The suffix picks out the table of tables alone, so the run gets past opening it and fails
       // on its content.
       return op == Op::kRead && path.ends_with("QZTABTAB.LD4") ? EIO : 0;
     }},
    // ---- Each load check.
    {"no_address_word", Tool::kInstall, {"IN"},
     [](const TempDir& d) { put(d, "QZINTABL.LD4", {0x10, 0x00}); },
     kInstallIn + "Table Format Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: not in the load format: the file ends where the "
     "address word of the record at file offset 0 should be; run QZTBLTXT "
     "ROOT/QZSYS/QZINTABL.LD4 to see the table\n"},
    {"data_cut_short", Tool::kInstall, {"IN"},
     [](const TempDir& d) { put(d, "QZINTABL.LD4", {40, 0, 0, 0, 1, 2, 3}); },
     kInstallIn + "Table Format Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: not in the load format: the file ends inside the "
     "data of the record at file offset 0 (3 of 40 bytes); run QZTBLTXT "
     "ROOT/QZSYS/QZINTABL.LD4 to see the table\n"},
    {"record_below_base", Tool::kInstall, {"IN"},
     [](const TempDir& d) {
       // The first record sets the base to 0x0100, so the second, at address 0, lies below it. The
       // note must name the second one's file offset, 16, and not 0.
       put(d, "QZINTABL.LD4", records({one_record(0x100, Bytes(4, 1)), one_record(0, Bytes(4, 1))}));
     },
     kInstallIn + "Table Format Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: not in the load format: the data of the record at "
     "file offset 16 lies below the first data record (address 0x0000, base 0x0100); run "
     "QZTBLTXT ROOT/QZSYS/QZINTABL.LD4 to see the table\n"},
    {"first_record_not_at_0", Tool::kInstall, {"IN"},
     [](const TempDir& d) { put(d, "QZINTABL.LD4", one_record(0x10, Bytes(64, 0))); },
     kInstallIn + "Table Format Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: refused by the load check: the first data record "
     "does not start at address 0; run QZTBLTXT ROOT/QZSYS/QZINTABL.LD4 to see the table\n"},
    {"ends_inside_its_header", Tool::kInstall, {"IN"},
     [](const TempDir& d) { put(d, "QZINTABL.LD4", one_record(0, Bytes(4, 0))); },
     kInstallIn + "Table Format Error\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: refused by the load check: the table ends inside its "
     "header; run QZTBLTXT ROOT/QZSYS/QZINTABL.LD4 to see the table\n"},
    {"table_of_tables_not_in_the_load_format", Tool::kRemove, {"GL"},
     [](const TempDir& d) { put(d, "QZTABTAB.LD4", {'B', 'R', 'A', 'V', 'O'}); },
     "C:\\QZSYS\\QZTABTAB.LD4 Table Format Error\n", 1,
     "QZTBLREM: ROOT/QZSYS/QZTABTAB.LD4: not in the load format: the data of the record at "
     "file offset 0 does not fit in the 16384-byte image; run QZTBLTXT "
     "ROOT/QZSYS/QZTABTAB.LD4 to see the table\n"},
    {"copy_not_in_the_load_format", Tool::kDelete, {"GL", "BAK"},
     [](const TempDir& d) { d.write("WORK/QZTABTAB.BAK", {1}); }, "Table not in load format\n",
     1,
     "QZTBLDEL: ROOT/WORK/QZTABTAB.BAK: not in the load format: the file ends one byte into "
     "the length word of the record at file offset 0; run QZTBLTXT ROOT/WORK/QZTABTAB.BAK to "
     "see the table\n",
     nullptr, "WORK"},
    // ---- Writing.
    // The journal's own writes go on (a full journal folder has tests of its own).
    {"full_disk", Tool::kInstall, {"IN"}, nullptr,
     kInstallIn + "loaded\nUnable to rewrite C:\\QZSYS\\QZTABTAB.LD4.\n", 1,
     "QZTBLINS: ROOT/QZSYS/QZTABTAB.LD4: No space left on device\n",
     [](Op op, const std::string& path) {
       // Opens and reads are let through, so the table still loads and the output gets as far as
       // "loaded" before the rewrite of the table of tables fails.
       return op == Op::kWrite && !in_folder(path, kJournalFolder) ? ENOSPC : 0;
     }},
    {"full_disk_copy", Tool::kDelete, {"GL", "BAK"}, nullptr, "Write Failure\n", 1,
     "QZTBLDEL: ROOT/WORK/QZTABTAB.BAK: No space left on device\n",
     [](Op op, const std::string&) { return op == Op::kWrite ? ENOSPC : 0; }, "WORK"},
    {"read_only_directory_for_the_copy", Tool::kDelete, {"GL", "BAK"},
     [](const TempDir& d) { d.chmod("WORK", 0555); }, "Write Failure\n", 1,
     "QZTBLDEL: ROOT/WORK/QZTABTAB.BAK: Permission denied; the directory is read-only: chmod "
     "u+w ROOT/WORK\n",
     [](Op op, const std::string& path) {
       // The new copy's temporary file in the working directory, which the host refuses
       // to any user but root.
       return op == Op::kOpen && path.find(".QZTABTAB.BAK.") != std::string::npos ? EACCES : 0;
     },
     "WORK"},
    {"missing_installed_table_for_the_copy", Tool::kDelete, {"GL", "BAK"},
     [](const TempDir& d) { std::remove(d.at("QZSYS/QZTABTAB.LD4").c_str()); },
     "Can't find file: QZTABTAB.BAK\n", 1,
     "QZTBLDEL: ROOT/QZSYS/QZTABTAB.LD4: No such file or directory\n", nullptr, "WORK"},
    {"redirection_that_cannot_be_opened", Tool::kInstall, {"IN", ">NODIR\\LOG"},
     [](const TempDir& d) { d.chmod("QZSYS/QZINTABL.LD4", 0444); },
     "Error opening redirected output file.\n" + kInstallIn + "can't obtain access\n", 1,
     "QZTBLINS: ROOT/QZSYS/NODIR/LOG: No such file or directory\n"
     "QZTBLINS: ROOT/QZSYS/QZINTABL.LD4: Permission denied; read-only: chmod u+w "
     "ROOT/QZSYS/QZINTABL.LD4\n",
     nullptr, "QZSYS"},
    // ---- The command line.
    {"command_line", Tool::kRemove, {"IN", "/X"}, nullptr,
     "Usage: QZTBLREM xx /Dd /N#\n where xx is the application prefix and,\n optionally, d is "
     "drive of application, # is application number\n",
     1,
     "QZTBLREM: this command line is not one that QZTBLREM takes; QZTBLREM --help tells what "
     "it takes\n"},
};

// Holds nothing of its own; it only carries the parameter. The plain tests further down share the
// suite name without using this class, and the cases here are listed under FailingRuns/Notes, so
// test names do not clash.
class Notes : public testing::TestWithParam<NoteCase> {};

// Runs each case twice, with notes on and with QZ_QUIET=1, and holds both runs to the same output
// and status. Only the expected standard error differs, which proves that the variable removes the
// note and nothing else.
TEST_P(Notes, FollowTheMessageOnStandardErrorAndChangeNothingElse) {
  const NoteCase& c = GetParam();
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "QZ_QUIET=1" : "notes on");
    // A new product for each round, since setup may rename, delete or protect files and could not
    // be repeated on what the first round left.
    TempDir dir;
    write_sample(dir);
    // Made for every case and before setup, because some setups write a file into WORK or take
    // away its write permission.
    dir.mkdir("WORK");
    if (c.setup) c.setup(dir);
    ProductEnv product(dir.path());
    // The refusals go on the inner environment, after setup has finished; setup's own changes do
    // not pass through it.
    if (c.refuse) product.on_call(c.refuse);
    // Outermost, so that the tool's question for QZ_QUIET is answered here while its other calls
    // reach the product and its refusals.
    QuietEnv env(product, quiet);
    RunResult r = run_tool(c.tool, env, c.args, c.cwd.empty() ? "" : dir.at(c.cwd));
    // Undoes the 0555 that one case sets, since an ordinary user can remove no entry from a
    // directory without write permission. The checks below do not look at the mode.
    dir.chmod("WORK", 0755);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    // The temporary directory has another path on each run, so it is turned into ROOT before the
    // comparison. The whole text must match, so an extra line fails the test as well.
    EXPECT_EQ(replaced(r.err, dir.path(), "ROOT"), quiet ? "" : c.note);
  }
}

// The names shown by the test runner come from the name member of each case.
INSTANTIATE_TEST_SUITE_P(FailingRuns, Notes, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A redirection that names nothing, or whose directory lies outside the drive, is
// refused as a file that cannot be opened; the note says which rule refused it. ROOT
// stands for drive C's root (drive D's too), OUTSIDE for a directory outside both.
TEST(Notes, SayWhyARedirectionNamesNothingOrLeavesTheDrive) {
  struct Form {
    const char* name;
    // May end in " /DD", which the loop cuts off and passes as a switch of its own.
    std::string redirection;
    const char* cwd;  // below ROOT, or OUTSIDE
    // Without the leading program name and the line end, which the check adds.
    std::string note;
  };
  // The working directory decides how far '..' may climb. From QZSYS, one level below the root,
  // the first '..' of "..\..\ROOT.TXT" reaches the root and the second would pass it. A '..'
  // followed by a blank is refused like a plain one. The path in each note keeps the form it was
  // given: rooted, or relative after the drive letter. The last form has no '..' at all and leaves
  // the drive through a link.
  const Form forms[] = {
      {"rooted", ">\\..\\ROOT.TXT", "QZSYS",
       "C:\\..\\ROOT.TXT: '..' above the root of drive C names nothing"},
      {"rooted_with_a_blank", ">\\.. \\ROOT.TXT", "QZSYS",
       "C:\\.. \\ROOT.TXT: '..' above the root of drive C names nothing"},
      {"rooted_on_the_product_drive", ">\\..\\ROOT.TXT /DD", "QZSYS",
       "D:\\..\\ROOT.TXT: '..' above the root of drive D names nothing"},
      {"relative_past_the_root", ">..\\..\\ROOT.TXT", "QZSYS",
       "C:..\\..\\ROOT.TXT: '..' above the root of drive C names nothing"},
      {"relative_from_outside_every_drive", ">..\\ROOT.TXT", "OUTSIDE",
       "C:..\\ROOT.TXT: '..' above the working directory, which lies in no drive, names "
       "nothing"},
      {"after_a_missing_directory", ">NOWHERE\\..\\LOG.TXT", "QZSYS",
       "C:NOWHERE\\..\\LOG.TXT: '..' after a name that is no directory names nothing"},
      {"through_a_link_out_of_the_drive", ">OUT\\LOG.TXT", "QZSYS",
       "ROOT/QZSYS/OUT/LOG.TXT: its directory OUTSIDE lies outside drive C (QZ_DRIVE_C=ROOT)"},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    TempDir outside;
    write_sample(dir);
    // Only the last form goes through this link, but it is there for all of them, so that each
    // starts from the same product.
    std::filesystem::create_directory_symlink(outside.path(), dir.at("QZSYS/OUT"));
    ProductEnv env(dir.path());
    // D shares C's root, so a run with /DD finds the same sample product and differs only in the
    // drive letter it prints.
    env.drive_map().set_drive('D', dir.path());
    std::vector<std::string> args = {"IN"};
    std::string redirection = f.redirection;
    char drive = 'C';
    if (redirection.ends_with(" /DD")) {
      // Drops the 4 characters of " /DD": the 17 characters of ">\..\ROOT.TXT /DD" become the 13
      // of the redirection itself.
      redirection.resize(redirection.size() - 4);
      args.push_back("/DD");
      drive = 'D';
    }
    // Added last, so with /DD the arguments are IN, /DD and then the redirection.
    args.push_back(redirection);
    std::string cwd = std::string(f.cwd) == "OUTSIDE" ? outside.path() : dir.at(f.cwd);
    RunResult r = run_tool(Tool::kInstall, env, args, cwd);
    // The refused redirection does not stop the run: the error line comes first, then the full
    // output of a normal installation on standard output, and the status stays 0.
    EXPECT_EQ(r.out, "Error opening redirected output file.\n" + sample_install_output(drive));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(replaced(replaced(r.err, outside.path(), "OUTSIDE"), dir.path(), "ROOT"),
              "QZTBLINS: " + f.note + "\n");
    // No log file may have been created through the link, nor in the outside directory when it is
    // the working directory.
    EXPECT_EQ(outside.entries(), (std::map<std::string, std::string>{}));
  }
}

// Checks that the note explains an unset QZ_DRIVE_C, where the tool looks for the product in
// /QZSYS on the host. The temporary directory serves only as the working directory.
TEST(Notes, OnDriveCWithoutItsVariableSayThatCIsTheHostRoot) {
  TempDir dir;
  DriveEnv drives;  // no QZ_DRIVE_C: C is /
  QuietEnv env(drives, false);
  RunResult r = run_tool(Tool::kRemove, env, {"ZQ"}, dir.path());
  if (std::filesystem::exists("/QZSYS")) GTEST_SKIP() << "this host has a /QZSYS";
  EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
  EXPECT_EQ(r.status, 1);
  // Two reasons in one line: the host's own error for the path that was tried, then why that path
  // starts at the root. Standard output keeps to the DOS path.
  EXPECT_EQ(r.err,
            "QZTBLREM: /QZSYS: No such file or directory; QZ_DRIVE_C is not set, so drive C is "
            "the host root /\n");
}

// A host file name may hold a line feed, which would break the note into two lines if it were
// printed as it is.
TEST(Notes, ShowControlBytesOfAPathAsQuestionMarks) {
  TempDir dir;
  std::string root = dir.at("a\nb");
  std::filesystem::create_directory(root);
  // No sample is written under this root, so QZSYS is missing and the note has to print the path
  // with the line feed in it.
  ProductEnv env(root);
  RunResult r = run_tool(Tool::kRemove, env, {"GL"});
  EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
  // The line feed in "a\nb" comes out as "a?b", one character for one byte; the rest of the path
  // is unchanged.
  EXPECT_EQ(r.err, "QZTBLREM: " + dir.path() + "/a?b/QZSYS: No such file or directory\n");
}

}  // namespace
}  // namespace qz::test
