// QZTBLINS end to end: the built program on temporary product directories, most of
// them the sample product with one thing changed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cross_links.h"
#include "tests/support/product_dir.h"
#include "tests/install/sample_product.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

using Files = std::map<std::string, Bytes>;
using Tweak = std::function<void(const TempDir&)>;

// InstallUsage compares the whole of standard output with this text, and some redirection cases
// compare LOG.TXT with it, so any change of wording or spacing in the program has to be made here
// too.
const std::string kUsage =
    "Usage: QZTBLINS xx /Dd /N#\n"
    " where xx is the application prefix and, optionally,\n"
    " d is drive of application, # is application number\n";

const std::string kHeading = "\nInstalling IN Table\n";
// Gives the line for one table: loading("AR") is "  Loading C:\QZSYS\QZARTABL.LD4 ... loaded". The
// drive is fixed at C, so a test on another drive needs sample_install_output with its letter
// instead.
std::string loading(const std::string& prefix, const std::string& outcome = "loaded") {
  return "  Loading C:\\QZSYS\\QZ" + prefix + "TABL.LD4 ... " + outcome + "\n";
}

// After an install that exited 0 and printed no warning, the check finds nothing
// that linking would still add or report, on the drive that the run used.
void expect_linked(const TempDir& dir, const RunResult& r, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
  // A run that was refused or stopped part of the way may rightly leave links open, so a nonzero
  // status is not held to this check.
  if (r.status != 0) return;
  char drive = 'C';
  std::string messages = r.out;
  for (const std::string& arg : args) {
    // Follows the /D switch in either case: "/de" gives 'E'. The length test keeps out malformed
    // forms such as "/D" and "/Dab". The cast to unsigned char is needed because toupper is
    // undefined for negative values.
    if (arg.size() == 3 && arg[0] == '/' && (arg[1] == 'D' || arg[1] == 'd')) {
      drive = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[2])));
    }
    if (!arg.empty() && arg[0] == '>') {  // a log in the working directory or at the root
      // Cutting after the last '>' handles both forms: ">LOG.TXT" and ">>LOG.TXT" both give
      // LOG.TXT.
      std::string name = arg.substr(arg.rfind('>') + 1);
      // The command line uses DOS separators, while the file is looked up on the host, where the
      // separator is a slash.
      for (char& c : name) c = c == '\\' ? '/' : c;
      // A bare ">>" leaves an empty name and has no log to read. A redirection that could not be
      // opened leaves no file, and its messages are already in r.out.
      if (!name.empty() && dir.exists(name)) messages += dir.read_text(name);
    }
  }
  // Status 0 does not prove that every table was linked: in the fails_validation case below PY
  // stays unlinked and the run still exits 0. Such a run announces it in its messages, which is
  // why the log had to be gathered first.
  if (has_warning(messages)) return;
  auto root = env.find(std::string("QZ_DRIVE_") + drive);
  // The assertion returns from this function before root is dereferenced. A test that passes /D
  // with a new letter must therefore also map that drive in its environment.
  ASSERT_NE(root, env.end());
  EXPECT_EQ(cross_link_problems(root->second, drive), "") << "after QZTBLINS with " << args.size()
                                                          << " arguments:\n" << messages;
}

// Base of the tests that start the built program. GoogleTest constructs a new fixture for each
// test and each parameter, so no test sees files that another one left in dir.
class InstallTool : public testing::Test {
 protected:
  // Runs the program with dir as both drive C and the working directory, then applies the link
  // check to the result. The environment is taken by value, so adding drive C does not change the
  // caller's map; a caller adds further drives such as QZ_DRIVE_E. A test that needs another
  // working directory has to call run_program itself and loses the link check.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env["QZ_DRIVE_C"] = dir.path();
    RunResult r = run_program(QZTBLINS_PATH, args, dir.path(), env);
    expect_linked(dir, r, args, env);
    return r;
  }

  TempDir dir;
};

// Writes one table of the sample in another shape (the sample's names stay).
void write_table(const TempDir& dir, const std::string& prefix, const TableSpec& shape) {
  dir.write(sample_table_file(prefix), sample_table_bytes(sample(prefix), shape));
}
// Expected bytes come from the same encoder that write_table uses, so a table that the run leaves
// alone compares equal byte for byte.
Bytes table_bytes(const std::string& prefix, const TableSpec& shape) {
  return sample_table_bytes(sample(prefix), shape);
}

TEST_F(InstallTool, InstallsTheSample) {
  write_sample(dir);
  RunResult r = run({"IN"});
  EXPECT_EQ(r.out, sample_install_output());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The snapshot covers the directory as a whole, so a leftover temporary file or a names file
  // that was not removed fails the test as surely as a wrong link.
  EXPECT_EQ(dir.snapshot(), installed_sample());
}

TEST_F(InstallTool, InstallingTwiceChangesNothingTheSecondTime) {
  write_sample(dir);
  // The assertion stops the test if the first install failed; otherwise two equally failed runs
  // could compare as unchanged.
  ASSERT_EQ(run({"IN"}).status, 0);
  Files first = dir.snapshot();
  RunResult r = run({"IN"});
  // The links are already in place, so the tables are loaded but no "Added" line follows any of
  // them.
  EXPECT_EQ(r.out, kHeading + loading("IN") + loading("AR") + loading("GL") + loading("PY"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), first);
}

// ---- Command lines.

struct ArgsCase {
  // Becomes part of the GoogleTest name through args_name, so it must be unique within its suite
  // and hold only letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ArgsCase& c) { return os << c.name; }

std::string args_name(const testing::TestParamInfo<ArgsCase>& info) { return info.param.name; }

// Joins the fixture with WithParamInterface rather than TestWithParam, because InstallTool already
// derives from testing::Test and a second copy of that base would be ambiguous.
class InstallUsage : public InstallTool, public testing::WithParamInterface<ArgsCase> {};

TEST_P(InstallUsage, PrintsTheUsageAndTouchesNothing) {
  write_sample(dir);
  Files before = dir.snapshot();
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// Each case breaks one rule of the command line. In five_arguments every argument has an accepted
// form and a repeated redirection is allowed elsewhere, so the count alone is refused. 32 is the
// first number past the range, and the number with 21 digits does not fit in 64 bits. Order
// matters for zero: /N7 then /N0 is refused, while /N0 then /N4 is accepted in InstallForms.
INSTANTIATE_TEST_SUITE_P(
    Rejected, InstallUsage,
    testing::Values(
        ArgsCase{"no_argument", {}}, ArgsCase{"five_arguments", {"IN", "/DC", "/N4", ">A", ">B"}},
        ArgsCase{"one_character", {"I"}}, ArgsCase{"empty_argument", {""}},
        ArgsCase{"bare_redirection", {"IN", ">"}}, ArgsCase{"three_character_prefix", {"INV"}},
        ArgsCase{"second_prefix", {"IN", "GL"}}, ArgsCase{"no_prefix", {"/DC"}},
        ArgsCase{"only_a_zero_number", {"/N0"}}, ArgsCase{"d_alone", {"IN", "/D"}},
        ArgsCase{"d_with_two_letters", {"IN", "/Dab"}},
        ArgsCase{"second_drive", {"IN", "/DC", "/DC"}}, ArgsCase{"n_alone", {"IN", "/N"}},
        ArgsCase{"n_with_a_letter", {"IN", "/N3x"}}, ArgsCase{"n_32", {"IN", "/N32"}},
        ArgsCase{"n_of_many_digits", {"IN", "/N100000000000000000000"}},
        ArgsCase{"second_number", {"IN", "/N7", "/N6"}},
        ArgsCase{"same_number_twice", {"IN", "/N7", "/N7"}},
        ArgsCase{"number_then_zero", {"IN", "/N7", "/N0"}}, ArgsCase{"other_switch", {"IN", "/X"}},
        ArgsCase{"slash_alone", {"/", "IN"}}, ArgsCase{"prefix_with_backslash", {"I\\"}},
        ArgsCase{"prefix_with_slash", {"I/"}}, ArgsCase{"prefix_with_dot", {"I."}},
        ArgsCase{"prefix_with_wildcard", {"I?"}}, ArgsCase{"prefix_with_star", {"*N"}},
        ArgsCase{"prefix_with_space", {"I "}}, ArgsCase{"prefix_with_colon", {"I:"}},
        ArgsCase{"prefix_with_less_than", {"<N"}},
        ArgsCase{"prefix_with_control_character", {"I\t"}}),
    args_name);

class InstallForms : public InstallTool, public testing::WithParamInterface<ArgsCase> {};

// Each accepted spelling must give the same messages and the same files as the plain run with IN,
// so a switch that is accepted but misread shows up as a difference.
TEST_P(InstallForms, InstallTheSample) {
  write_sample(dir);
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, sample_install_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), installed_sample());
}

// /N4 renumbers the table to the number it has: the same bytes.
INSTANTIATE_TEST_SUITE_P(Accepted, InstallForms,
                         testing::Values(ArgsCase{"prefix_in_lower_case", {"in"}},
                                         ArgsCase{"prefix_in_mixed_case", {"iN"}},
                                         ArgsCase{"drive_switch", {"/DC", "IN"}},
                                         ArgsCase{"switches_in_lower_case", {"in", "/dc", "/n4"}},
                                         ArgsCase{"zero_number", {"IN", "/N0"}},
                                         ArgsCase{"zero_then_number", {"/N0", "IN", "/N4"}},
                                         ArgsCase{"leading_zeros", {"/N0004", "IN"}}),
                         args_name);

TEST_F(InstallTool, UsesTheDriveOfTheDSwitch) {
  // The sample goes to drive E and dir, which is drive C, stays empty. A run that ignored the
  // switch would find no product there and fail.
  TempDir product;
  write_sample(product);
  RunResult r = run({"IN", "/de"}, {{"QZ_DRIVE_E", product.path()}});
  EXPECT_EQ(r.out, sample_install_output('E'));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(product.snapshot(), installed_sample());
}

// ---- Redirection.

struct RedirectCase {
  std::string name;
  std::vector<std::string> args;
  // None means that the file is absent before the run, which differs from an empty string, where
  // it would exist with no content.
  std::optional<std::string> existing;  // LOG.TXT before the run
  int status;
  std::string out;                 // on standard output
  std::optional<std::string> log;  // LOG.TXT afterwards; none: it does not exist
};

std::ostream& operator<<(std::ostream& os, const RedirectCase& c) { return os << c.name; }

// Checks standard output and LOG.TXT separately, so a message that goes to the wrong one, or to
// both, fails the case.
class InstallRedirect : public InstallTool, public testing::WithParamInterface<RedirectCase> {};

TEST_P(InstallRedirect, SendsTheMessagesWhereTheCommandLineSays) {
  const RedirectCase& c = GetParam();
  write_sample(dir);
  if (c.existing) dir.write_text("LOG.TXT", *c.existing);
  RunResult r = run(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  if (c.log) {
    EXPECT_EQ(dir.read_text("LOG.TXT"), *c.log);
  } else {
    EXPECT_FALSE(dir.exists("LOG.TXT"));
  }
  // Checked in every case, though one alone names this file: when a later redirection replaces an
  // earlier one, the earlier file must not even be created.
  EXPECT_FALSE(dir.exists("FIRST.TXT"));
}

const std::string kSampleOut = sample_install_output();

// Arguments take effect from left to right. With ">LOG.TXT" before the bad "I" the usage lands in
// the log; with "I" first it goes to standard output and no log is created. Too many arguments are
// refused before any redirection, so that usage is on standard output as well. A log that cannot
// be opened is reported, and the install goes on with its messages on standard output and status
// 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, InstallRedirect,
    testing::Values(
        RedirectCase{"write", {"IN", ">LOG.TXT"}, {}, 0, "", kSampleOut},
        RedirectCase{
            "write_empties_the_file", {">LOG.TXT", "IN"}, "old lines\n", 0, "", kSampleOut},
        RedirectCase{
            "append", {"IN", ">>LOG.TXT"}, "old lines\n", 0, "", "old lines\n" + kSampleOut},
        RedirectCase{"append_creates_the_file", {"IN", ">>LOG.TXT"}, {}, 0, "", kSampleOut},
        RedirectCase{"root_of_the_drive", {"IN", ">\\LOG.TXT"}, {}, 0, "", kSampleOut},
        RedirectCase{
            "second_redirection_wins", {">FIRST.TXT", "IN", ">LOG.TXT"}, {}, 0, "", kSampleOut},
        RedirectCase{"usage_after_the_redirection", {">LOG.TXT", "I"}, {}, 1, "", kUsage},
        RedirectCase{"usage_for_no_prefix", {">LOG.TXT"}, {}, 1, "", kUsage},
        RedirectCase{"usage_before_the_redirection", {"I", ">LOG.TXT"}, {}, 1, kUsage, {}},
        RedirectCase{"usage_for_too_many_arguments",
                     {">LOG.TXT", "IN", "/DC", "/N4", "X"},
                     {},
                     1,
                     kUsage,
                     {}},
        RedirectCase{"file_that_cannot_be_opened",
                     {"IN", ">NODIR\\LOG.TXT"},
                     {},
                     0,
                     "Error opening redirected output file.\n" + kSampleOut,
                     {}},
        RedirectCase{"empty_name",
                     {"IN", ">>"},
                     {},
                     0,
                     "Error opening redirected output file.\n" + kSampleOut,
                     {}}),
    [](const testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

// From a working directory outside every drive, a relative redirection writes there;
// '..' may not climb out of it.
TEST_F(InstallTool, RelativeRedirectionFromAWorkingDirectoryOutsideEveryDrive) {
  write_sample(dir);
  TempDir elsewhere;
  const std::map<std::string, std::string> env = {{"QZ_DRIVE_C", dir.path()}};
  // Called directly because run() would make dir the working directory. This also skips the link
  // check, so the snapshot comparison below has to prove the install.
  RunResult r = run_program(QZTBLINS_PATH, {"IN", ">LOG.TXT"}, elsewhere.path(), env);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(elsewhere.read_text("LOG.TXT"), kSampleOut);
  // Besides the links, this shows that the log was not written into the product directory.
  EXPECT_EQ(dir.snapshot(), installed_sample());
  RunResult appended = run_program(QZTBLINS_PATH, {"IN", ">>LOG.TXT"}, elsewhere.path(), env);
  EXPECT_EQ(appended.status, 0);
  EXPECT_EQ(elsewhere.read_text("LOG.TXT"),
            kSampleOut + kHeading + loading("IN") + loading("AR") + loading("GL") + loading("PY"));
  // The name would resolve to the parent of the working directory, so the program must refuse to
  // open it and say so.
  RunResult climbed = run_program(QZTBLINS_PATH, {"IN", ">..\\UP.TXT"}, elsewhere.path(), env);
  // rfind with position 0 can match at the start only, which makes this a prefix test: the message
  // must come first, whatever the install prints after it.
  EXPECT_EQ(climbed.out.rfind("Error opening redirected output file.\n", 0), 0u) << climbed.out;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(elsewhere.path()).parent_path() /
                                       "UP.TXT"));
}

TEST_F(InstallTool, UsageGoesToTheDriveOfAnEarlierDSwitch) {
  TempDir other;
  write_sample(dir);
  // The order of the arguments is the point: /DE sets the drive, the redirection then opens
  // LOG.TXT on it although the working directory is on C, and "I" is refused last, when the log is
  // already in use.
  RunResult r = run({"/DE", ">LOG.TXT", "I"}, {{"QZ_DRIVE_E", other.path()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(other.read_text("LOG.TXT"), kUsage);
  EXPECT_FALSE(dir.exists("LOG.TXT"));
}

// ---- Runs that stop before any application table is linked.

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  // Must be set in every case, since calling an empty std::function throws. A case that needs no
  // change passes a lambda that does nothing.
  Tweak tweak;  // applied to the sample
  std::string out;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class InstallRefused : public InstallTool, public testing::WithParamInterface<RefusedCase> {};

TEST_P(InstallRefused, EndsWithStatusOneAndTouchesNothing) {
  write_sample(dir);
  GetParam().tweak(dir);
  // Taken after the tweak, so the comparison shows what the run did and not what the test
  // prepared.
  Files before = dir.snapshot();
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

Tweak table_of_tables(const std::vector<std::string>& prefixes) {
  // Captures by copy because the tweak runs long after the vector passed in has been destroyed.
  return [=](const TempDir& d) { d.write(kSampleTableOfTables, sample_table_of_tables(prefixes)); };
}

// Changes the number in IN's header alone; the entries in its blocks keep the number 4.
Tweak own_number(std::uint16_t number) {
  return [=](const TempDir& d) {
    TableSpec in = sample("IN").before;
    in.number = number;
    write_table(d, "IN", in);
  };
}

// Expected start of the output of each run that got as far as loading its own table; what such a
// run prints next is appended.
const std::string kLoaded = kHeading + loading("IN");

// The expected texts fix the order of the checks. Access to the table of tables is tested before
// the heading is printed, but its content is read after the own table has loaded. Mode 0444 still
// permits reading, so those refusals show that write access is required. Slots count from 1: in
// the list with IN sixth, IN holds slot 6 while its table says 4, and /N2 asks for GL's slot.
// Table numbers 0 and 32 lie just outside the range.
INSTANTIATE_TEST_SUITE_P(
    Stops, InstallRefused,
    testing::Values(
        RefusedCase{"table_of_tables_missing",
                    {"IN"},
                    [](const TempDir& d) { std::remove(d.at(kSampleTableOfTables).c_str()); },
                    "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n"},
        RefusedCase{"table_of_tables_read_only",
                    {"IN"},
                    [](const TempDir& d) { d.chmod(kSampleTableOfTables, 0444); },
                    "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n"},
        RefusedCase{"table_of_tables_not_in_load_format",
                    {"IN"},
                    [](const TempDir& d) { d.write_text(kSampleTableOfTables, "AR GL PY"); },
                    kLoaded + "Can't read C:\\QZSYS\\QZTABTAB.LD4\n"},
        RefusedCase{"own_table_missing",
                    {"IN"},
                    [](const TempDir& d) { std::remove(d.at(sample_table_file("IN")).c_str()); },
                    kHeading + loading("IN", "can't obtain access")},
        RefusedCase{"own_table_read_only",
                    {"IN"},
                    [](const TempDir& d) { d.chmod(sample_table_file("IN"), 0444); },
                    kHeading + loading("IN", "can't obtain access")},
        RefusedCase{"own_table_not_a_table",
                    {"IN"},
                    [](const TempDir& d) { d.write_text(sample_table_file("IN"), "inventory"); },
                    kHeading + loading("IN", "Table Format Error")},
        RefusedCase{
            "prefix_registered_under_another_number",
            {"IN"},
            table_of_tables({"AR", "GL", "PY", "  ", "  ", "IN"}),
            kLoaded + "Use QZTBLREM to remove application IN, number 6, before installing IN\n"},
        RefusedCase{
            "requested_slot_held_by_another_application",
            {"IN", "/N2"},
            [](const TempDir&) {},
            kLoaded + "Use QZTBLREM to remove application GL, number 2, before installing IN\n"},
        // Slot 4 lies beyond the data of a table of three slots: zero bytes.
        RefusedCase{
            "slot_beyond_a_short_table",
            {"IN"},
            [](const TempDir& d) {
              d.write(kSampleTableOfTables, sample_table_of_tables({"AR", "GL", "PY"}, 3));
            },
            kLoaded + "Use QZTBLREM to remove application , number 4, before installing IN\n"},
        RefusedCase{"own_table_number_zero",
                    {"IN"},
                    own_number(0),
                    kLoaded + "Application IN: table number 0 is not between 1 and 31.\n"},
        RefusedCase{"own_table_number_32",
                    {"IN"},
                    own_number(32),
                    kLoaded + "Application IN: table number 32 is not between 1 and 31.\n"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// ---- Registration that finds the application there already.

TEST_F(InstallTool, PrefixAlreadyInItsSlotIsNotWrittenAgain) {
  // The slot is matched without regard to case, and a lower-case entry is not rewritten in upper
  // case.
  for (std::string registered : {"IN", "in"}) {
    SCOPED_TRACE(registered);
    // Each pass needs an unlinked product, so it gets its own directory in place of the fixture's.
    // That is why the program and the link check are called directly here.
    TempDir product;
    write_sample(product);
    product.write(kSampleTableOfTables, sample_table_of_tables({"AR", "GL", "PY", registered}));
    Bytes slots = product.read(kSampleTableOfTables);
    RunResult r =
        run_program(QZTBLINS_PATH, {"IN"}, product.path(), {{"QZ_DRIVE_C", product.path()}});
    EXPECT_EQ(r.out, sample_install_output());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cross_link_problems(product.path()), "");
    Files expected = installed_sample();
    // The expected slots are the bytes read before the run, not the ones a fresh registration
    // would write.
    expected[kSampleTableOfTables] = slots;
    EXPECT_EQ(product.snapshot(), expected);  // the application-names file is gone too
  }
}

// ---- Tables that cannot be linked.

// IN's issued-by field names block 9 of its 3.
TableSpec invalid_in() {
  TableSpec in = sample("IN").before;
  // Indexes count from 0 and messages from 1: files[1][3] is field 4 of file 2. IN has 3 blocks
  // before an install, hence "Block reference 9 > 3".
  in.files[1][3] = Field(9);
  return in;
}

struct InvalidOwnCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> registered;  // the table of tables afterwards
};

std::ostream& operator<<(std::ostream& os, const InvalidOwnCase& c) { return os << c.name; }

class InstallInvalidOwn : public InstallTool, public testing::WithParamInterface<InvalidOwnCase> {};

// The registration stays; no table is touched, and the run is no success.
TEST_P(InstallInvalidOwn, IsLinkedWithNothing) {
  write_sample(dir);
  write_table(dir, "IN", invalid_in());
  // Starts from the product with the invalid table in it, then applies the two changes that happen
  // before validation: the names file is removed and the prefix is registered.
  Files expected = dir.snapshot();
  expected.erase(kSampleNamesFile);
  expected[kSampleTableOfTables] = sample_table_of_tables(GetParam().registered);
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, kLoaded + "Field: 4 File: 2. Block reference 9 > 3.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallInvalidOwn,
    testing::Values(InvalidOwnCase{"own_number", {"IN"}, {"AR", "GL", "PY", "IN"}},
                    // The new number is claimed; the table keeps its old one.
                    InvalidOwnCase{"new_number", {"IN", "/N5"}, {"AR", "GL", "PY", "  ", "IN"}}),
    [](const testing::TestParamInfo<InvalidOwnCase>& info) { return info.param.name; });

// ---- Other tables that are not linked or not linked completely.

struct PartialCase {
  // One product in which some table cannot take its full part in linking. The expected files are
  // those of a full install, corrected by kept and in.
  std::string name;
  Tweak tweak;  // applied to the sample
  std::string out;
  int status;
  std::vector<std::string> kept;  // tables that keep the bytes the tweak gave them
  std::optional<TableSpec> in;    // IN afterwards, when not as the full install leaves it
};

std::ostream& operator<<(std::ostream& os, const PartialCase& c) { return os << c.name; }

class InstallPartial : public InstallTool, public testing::WithParamInterface<PartialCase> {};

TEST_P(InstallPartial, LinksWhatCanBeLinked) {
  const PartialCase& c = GetParam();
  write_sample(dir);
  c.tweak(dir);
  Files expected = installed_sample();
  // These bytes must be read before the run; read afterwards, they would compare the result with
  // itself.
  for (const std::string& prefix : c.kept) {
    expected[sample_table_file(prefix)] = dir.read(sample_table_file(prefix));
  }
  if (c.in) expected[sample_table_file("IN")] = table_bytes("IN", *c.in);
  RunResult r = run({"IN"});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(dir.snapshot(), expected);
}

// PY's block 1 no longer lists its time sheet's employee field.
void invalid_py(const TempDir& dir) {
  TableSpec py = sample("PY").before;
  // An entry is table, file, field: {4, 2, 4} is field 4 of file 2 in table 4, which is IN. PY
  // still lists its link to IN, yet the invalid block keeps the whole table from being linked.
  py.blocks[0] = Block{{3, 1, 1}, {4, 2, 4}};
  write_table(dir, "PY", py);
}

// IN without what PY gives it.
TableSpec in_without_py() {
  TableSpec in = sample("IN").after;
  // Undoes both traces of PY: the field points at no block again, and the last block is dropped,
  // which takes IN from 4 blocks back to 3.
  in.files[1][3] = Field(0);
  in.blocks.pop_back();
  return in;
}

// A table EXTRA (QZXXTABL.LD4), found after all the sample's tables.
Tweak extra(const TableSpec& shape) {
  return [=](const TempDir& dir) {
    SampleTable xx{"XX", shape, shape, {}, {}};
    dir.write(sample_table_file("XX"), sample_table_bytes(xx, shape));
  };
}
// The single field refers to no block and the table has none, so there is nothing to link and the
// number is the sole reason for a refusal.
Tweak extra_numbered(std::uint16_t number) { return extra({"EXTRA", number, {{Field(0)}}, {}}); }

// IN with the field that EXTRA (5) gives it.
TableSpec in_with_extra() {
  TableSpec in = sample("IN").after;
  // The same entry that the message reports as "Table: 5 File: 1 Field 1", appended at the end of
  // the block because EXTRA is loaded after the sample's tables.
  in.blocks[0].push_back({5, 1, 1});
  return in;
}

const std::string kAfterAr = sample_link_output("GL") + sample_link_output("PY");
const std::string kAll = sample_install_output();

// In each case the tables after or before the faulty one are still linked and the own table is
// still written. Status 1 marks a table that could not be loaded, has an unusable number or
// stopped part of the way; a table that fails validation leaves the status at 0. The 4 in "9
// greater than 4" counts the block that IN gained from PY earlier in the same run.
INSTANTIATE_TEST_SUITE_P(
    Tables, InstallPartial,
    testing::Values(
        // AR gives IN nothing, so IN gets all the same.
        PartialCase{"unloadable_read_only",
                    [](const TempDir& d) { d.chmod(sample_table_file("AR"), 0444); },
                    kLoaded + loading("AR", "can't obtain access") + kAfterAr,
                    1,
                    {"AR"},
                    {}},
        PartialCase{"unloadable_not_a_table",
                    [](const TempDir& d) { d.write_text(sample_table_file("AR"), "receivables"); },
                    kLoaded + loading("AR", "Table Format Error") + kAfterAr,
                    1,
                    {"AR"},
                    {}},
        // Not a failure of the run.
        PartialCase{"fails_validation",
                    invalid_py,
                    kLoaded + sample_link_output("AR") + sample_link_output("GL") + loading("PY") +
                        "Field: 1 File: 2. Does not appear in block 1.\n",
                    0,
                    {"PY"},
                    in_without_py()},
        PartialCase{
            "same_number_as_the_own_table",
            extra_numbered(4),
            kAll + loading("XX") + "Table: EXTRA Number: 4. Same table number as INVENTORY.\n",
            1,
            {"XX"},
            {}},
        PartialCase{"number_zero",
                    extra_numbered(0),
                    kAll + loading("XX") +
                        "Table: EXTRA Number: 0. Table number is not between 1 and 31.\n",
                    1,
                    {"XX"},
                    {}},
        PartialCase{"number_above_31",
                    extra_numbered(36),
                    kAll + loading("XX") +
                        "Table: EXTRA Number: 36. Table number is not between 1 and 31.\n",
                    1,
                    {"XX"},
                    {}},
        // EXTRA (5) points at IN's block 1, which gets its field, and at a block 9
        // that IN does not have. EXTRA is not written; what IN got from it is.
        PartialCase{"link_that_stops",
                    extra({"EXTRA", 5, {{Field(1), Field(2)}}, {Ref(4, 1), Ref(4, 9)}}),
                    kAll + loading("XX") +
                        "  Added Table: 5 File: 1 Field 1 to Table: 4 Block: 1.\n"
                        "Table: EXTRA Block: 2. Reference to other block: 9 greater than 4.\n",
                    1,
                    {"XX"},
                    in_with_extra()}),
    [](const testing::TestParamInfo<PartialCase>& info) { return info.param.name; });

// ---- /N.

// IN links as 5; GL's and PY's entries that name the old number 4 are left alone.
TEST_F(InstallTool, NewNumberIsClaimedAndLinked) {
  write_sample(dir);
  RunResult r = run({"IN", "/N5"});
  EXPECT_EQ(r.out, kLoaded + loading("AR") +
                       "  Added Table: 5 File: 2 Field 3 to Table: 1 Block: 1.\n"
                       "  Added block reference 3 to ACCOUNTS RECEIVABLE. Table: 5 Block 1.\n" +
                       loading("GL") + "  Added Table: 5 File: 1 Field 4 to Table: 2 Block: 1.\n" +
                       loading("PY"));
  EXPECT_EQ(r.status, 0);
  TableSpec ar = sample("AR").after;
  // IN's entry is the last one in AR's block 1, and AR's block 3 is the reference back to IN's
  // block 1. Both carry the new number, matching the two "Added" lines above.
  ar.blocks[0].back().table = 5;
  ar.blocks[2] = Ref(5, 1);
  TableSpec gl = sample("GL").after;
  gl.blocks[0].back().table = 5;
  // Starts from the product before the install, so PY, which is not replaced below, is expected to
  // keep its old bytes.
  Files expected = sample_product();
  expected.erase(kSampleNamesFile);
  expected[kSampleTableOfTables] = sample_table_of_tables({"AR", "GL", "PY", "  ", "IN"});
  expected[sample_table_file("AR")] = table_bytes("AR", ar);
  expected[sample_table_file("GL")] = table_bytes("GL", gl);
  expected[sample_table_file("IN")] = table_bytes("IN", sample_in_renumbered_5());
  EXPECT_EQ(dir.snapshot(), expected);
}

struct AloneCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> registered;
  TableSpec in;  // IN afterwards
};

std::ostream& operator<<(std::ostream& os, const AloneCase& c) { return os << c.name; }

// Installs into a product whose table of tables lists other applications while their table files
// are absent. The expected output has no line about them, because tables are found by searching
// the directory.
class InstallAlone : public InstallTool, public testing::WithParamInterface<AloneCase> {};

// The search finds only the own table: IN is written only when renumbered.
TEST_P(InstallAlone, WritesTheOwnTableOnlyWhenRenumbered) {
  dir.write(kSampleTableOfTables, sample_table_of_tables(kSampleRegistered));
  dir.write_text(kSampleNamesFile, kSampleNames);
  write_table(dir, "IN", sample("IN").before);
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, kLoaded);
  EXPECT_EQ(r.status, 0);
  // The whole directory is spelled out: two files remain, so the names file must be gone even
  // though nothing was linked.
  EXPECT_EQ(dir.snapshot(),
            (Files{{kSampleTableOfTables, sample_table_of_tables(GetParam().registered)},
                   {sample_table_file("IN"), table_bytes("IN", GetParam().in)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstallAlone,
    testing::Values(AloneCase{"own_number", {"IN"}, kSampleInstalled, sample("IN").before},
                    AloneCase{"new_number",
                              {"IN", "/N5"},
                              {"AR", "GL", "PY", "  ", "IN"},
                              sample_in_renumbered_5()}),
    [](const testing::TestParamInfo<AloneCase>& info) { return info.param.name; });

// Every number from 1 to 31 renumbers alike: slot n gets the prefix, the header and
// the table's own entries get n, the entries of other tables keep their numbers
// (with /N1, AR's field in block 1 and the reference to AR's block stay 1).
class InstallRenumbered : public InstallTool, public testing::WithParamInterface<int> {};

TEST_P(InstallRenumbered, TakesTheNewNumber) {
  const int n = GetParam();
  // All slots start free. With the sample's registrations, /N1 to /N3 would be refused because AR,
  // GL and PY hold those slots.
  dir.write(kSampleTableOfTables, sample_table_of_tables({}));
  dir.write_text(kSampleNamesFile, kSampleNames);
  write_table(dir, "IN", sample("IN").before);
  RunResult r = run({"IN", "/N" + std::to_string(n)});
  EXPECT_EQ(r.out, kLoaded);
  EXPECT_EQ(r.status, 0);
  // Builds n slots with the prefix in the last: n = 3 gives two blank slots and then IN. back() is
  // valid because n is at least 1.
  std::vector<std::string> registered(static_cast<std::size_t>(n), "  ");
  registered.back() = "IN";
  TableSpec in = sample("IN").before;
  in.number = static_cast<std::uint16_t>(n);
  const std::uint8_t own = static_cast<std::uint8_t>(n);
  // The first two entries belong to IN and follow n; the third is AR's field and stays at 1. With
  // n = 1 all three read 1, so a renumbering that ran by value afterwards could no longer tell
  // them apart.
  in.blocks[0] = Block{{own, 1, 1}, {own, 2, 1}, {1, 2, 2}};
  EXPECT_EQ(dir.snapshot(), (Files{{kSampleTableOfTables, sample_table_of_tables(registered)},
                                   {sample_table_file("IN"), table_bytes("IN", in)}}));
}

// Range leaves out its end, so this runs 1 to 31, the full set of valid numbers.
INSTANTIATE_TEST_SUITE_P(EveryNumber, InstallRenumbered, testing::Range(1, 32));

}  // namespace
}  // namespace qz::test
