// QZTBLREM end to end: the built program on temporary product directories.
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/product_dir.h"
#include "tests/remove/remove_product.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

const std::string kUsage =
    "Usage: QZTBLREM xx /Dd /N#\n"
    " where xx is the application prefix and,\n"
    " optionally, d is drive of application, # is application number\n";

const std::vector<std::string> kRegistered = {"AA", "BB", "CC", "DD"};
// A freed slot is overwritten with two spaces and not taken out of the list. A prefix's place,
// counted from 1, is its table number, so CC and DD keep 3 and 4, which entries in the application
// tables may name.
const std::vector<std::string> kBbFreed = {"AA", "  ", "CC", "DD"};

class RemoveTool : public testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) {
    // Set last, so drive C leads to the test's own directory whatever the caller passed; other
    // entries, such as QZ_DRIVE_E, go through untouched. The map is taken by value, so the
    // caller's copy does not change.
    env["QZ_DRIVE_C"] = dir.path();
    return run_program(QZTBLREM_PATH, args, dir.path(), env);
  }

  TempDir dir;
};

// ---- Command lines that are rejected.

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
};
std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.name; }

class RemoveUsage : public RemoveTool, public testing::WithParamInterface<UsageCase> {};

TEST_P(RemoveUsage, PrintsTheUsageAndTouchesNothing) {
  write_product(dir, kRegistered);
  auto before = dir.snapshot();
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// 32 needs a sixth bit while table numbers have five, and the long number does not fit in 64 bits,
// so an overflow must not turn it into a valid number. A zero may come before a number, as in /N0
// /N2 further down, but not after one. Alone it names no application, and neither does /DC alone.
INSTANTIATE_TEST_SUITE_P(
    Rejected, RemoveUsage,
    testing::Values(UsageCase{"no_argument", {}},
                    UsageCase{"four_arguments", {"BB", "/DC", "/N2", "/N3"}},
                    UsageCase{"one_character", {"B"}}, UsageCase{"empty_argument", {""}},
                    UsageCase{"three_character_prefix", {"BBB"}},
                    UsageCase{"second_prefix", {"BB", "CC"}},
                    UsageCase{"slash_alone", {"/"}}, UsageCase{"d_alone", {"BB", "/D"}},
                    UsageCase{"d_with_two_characters", {"BB", "/DCC"}},
                    UsageCase{"second_drive", {"BB", "/DC", "/DC"}},
                    UsageCase{"n_alone", {"BB", "/N"}},
                    UsageCase{"n_with_a_non_digit", {"BB", "/N2x"}},
                    UsageCase{"n_32", {"/N32"}},
                    UsageCase{"n_of_many_digits", {"/N100000000000000000000"}},
                    UsageCase{"second_number", {"/N2", "/N3"}},
                    UsageCase{"same_number_twice", {"/N2", "/N2"}},
                    UsageCase{"number_then_zero", {"/N7", "/N0"}},
                    UsageCase{"zero_alone", {"/N0"}}, UsageCase{"drive_alone", {"/DC"}},
                    UsageCase{"other_switch", {"BB", "/X"}},
                    UsageCase{"prefix_with_backslash", {"B\\"}},
                    UsageCase{"prefix_with_slash", {"B/"}},
                    UsageCase{"prefix_with_dot", {"B."}},
                    UsageCase{"prefix_with_wildcard", {"B?"}},
                    UsageCase{"prefix_with_star", {"*B"}},
                    UsageCase{"prefix_with_space", {"B "}},
                    UsageCase{"prefix_with_colon", {"B:"}},
                    UsageCase{"prefix_with_control_character", {"B\t"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// ---- Runs that take number 2 out of the other tables.

struct RemovalCase {
  std::string name;
  std::vector<std::string> table_of_tables;  // before the run
  std::vector<std::string> args;
  std::vector<std::string> table_of_tables_after;
  bool names_file_stays;  // no slot was freed
  std::string first_lines = "";  // printed before the search
};
std::ostream& operator<<(std::ostream& os, const RemovalCase& c) { return os << c.name; }

class RemoveNumberTwo : public RemoveTool, public testing::WithParamInterface<RemovalCase> {};

TEST_P(RemoveNumberTwo, UnlinksItFromEveryOtherTable) {
  const RemovalCase& c = GetParam();
  write_product(dir, c.table_of_tables);
  RunResult r = run(c.args);
  // The whole output is compared, which also fixes the order AA, BB, CC, DD. BB's table is loaded
  // too but gets no deletion line, although its block 1 holds an entry 2, 1, 2: an application's
  // own entries stay.
  EXPECT_EQ(r.out, c.first_lines + unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(c.table_of_tables_after));
  EXPECT_EQ(dir.exists(kNamesFile), c.names_file_stays);
  expect_bb_unlinked(dir);
}

// The runs that start from kBbFreed find no slot to free, so the names file stays, yet AA and CC
// still hold entries of number 2 and must lose them. A prefix and a number may be given together
// when the slot holds that prefix, in upper or lower case, and /N002 reads as 2.
INSTANTIATE_TEST_SUITE_P(
    Runs, RemoveNumberTwo,
    testing::Values(
        RemovalCase{"by_prefix", kRegistered, {"BB"}, kBbFreed, false},
        RemovalCase{"prefix_in_lower_case", kRegistered, {"bb"}, kBbFreed, false},
        RemovalCase{"number_frees_whatever_prefix", kRegistered, {"/N2"}, kBbFreed, false},
        RemovalCase{"switches_in_lower_case", kRegistered, {"/dc", "/n2"}, kBbFreed, false},
        RemovalCase{"leading_zeros", kRegistered, {"/N002"}, kBbFreed, false},
        RemovalCase{"zero_then_number", kRegistered, {"/N0", "/N2"}, kBbFreed, false},
        RemovalCase{"prefix_with_zero", kRegistered, {"BB", "/N0"}, kBbFreed, false},
        RemovalCase{"number_and_its_prefix", kRegistered, {"/N2", "bB", "/DC"}, kBbFreed, false},
        RemovalCase{"number_of_a_free_slot", kBbFreed, {"/N2"}, kBbFreed, true},
        RemovalCase{"prefix_held_in_lower_case", {"AA", "bb", "CC", "DD"}, {"BB"}, kBbFreed, false},
        // Only the first slot is freed; CC keeps its field of table 4.
        RemovalCase{"prefix_registered_twice", {"AA", "BB", "CC", "BB"}, {"BB"},
                    {"AA", "  ", "CC", "BB"}, false},
        // The number comes from BB's own table.
        RemovalCase{"prefix_not_registered", kBbFreed, {"BB"}, kBbFreed, true,
                    loaded("BB")}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

// The product lies on drive E alone and the directory of drive C stays empty, so a run that
// ignored the switch could not give this output. The lower-case e comes back as E in the printed
// paths, and the switch may stand before the prefix.
TEST_F(RemoveTool, UsesTheDriveOfTheDSwitch) {
  TempDir other;
  write_product(other, kRegistered);
  RunResult r = run({"/de", "BB"}, {{"QZ_DRIVE_E", other.path()}});
  EXPECT_EQ(r.out, unlinking_bb_output('E'));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(other.read(kTableOfTables), tables_file(kBbFreed));
  expect_bb_unlinked(other);
}

// ---- Runs that stop before any application table, leaving every file as it was.

void no_change(const TempDir&) {}
void without_table_of_tables(const TempDir& dir) { std::filesystem::remove(dir.at(kTableOfTables)); }
void read_only_table_of_tables(const TempDir& dir) { dir.chmod(kTableOfTables, 0444); }
void cut_table_of_tables(const TempDir& dir) {
  Bytes cut = tables_file(kRegistered);
  // One byte short, the file still opens but no longer passes as load format, which gives the
  // format error and not the access message.
  cut.resize(cut.size() - 1);
  dir.write(kTableOfTables, cut);
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  void (*prepare)(const TempDir&) = no_change;  // applied to the product first
};
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class RemoveRefused : public RemoveTool, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RemoveRefused, EndsWithStatusOneAndTouchesNothing) {
  write_product(dir, kRegistered);
  // Must come before the snapshot: a removed, cut or read-only table of tables belongs to the
  // starting state and must not count as a change made by the run.
  GetParam().prepare(dir);
  auto before = dir.snapshot();
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// CC with /N2 is refused because slot 2 holds BB: number and prefix must agree. EE has neither a
// slot nor a table to read a number from, so the user is told to give one. The last three cases
// stop at the table of tables, before an application table is loaded.
INSTANTIATE_TEST_SUITE_P(
    Stops, RemoveRefused,
    testing::Values(
        RefusedCase{"slot_held_by_another_prefix", {"CC", "/N2"},
                    "Application BB has table number 2\n"},
        // Slot 9 lies beyond the four slots of the file: zero bytes, no characters.
        RefusedCase{"slot_beyond_a_short_table", {"EE", "/N9"},
                    "Application  has table number 9\n"},
        RefusedCase{"prefix_not_registered_and_no_own_table", {"EE"},
                    "Loading C:\\QZSYS\\QZEETABL.LD4 ... can't obtain access\n"
                    "EE not found.  Specify table number with the /N option.\n"},
        RefusedCase{"table_of_tables_missing", {"BB"},
                    "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n",
                    without_table_of_tables},
        RefusedCase{"table_of_tables_read_only", {"BB"},
                    "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n",
                    read_only_table_of_tables},
        RefusedCase{"table_of_tables_not_in_load_format", {"BB"},
                    "C:\\QZSYS\\QZTABTAB.LD4 Table Format Error\n", cut_table_of_tables}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// ---- Runs that change no application table.

TEST_F(RemoveTool, NumberBeyondAShortTableWritesItBackAsItWas) {
  write_product(dir, kRegistered);
  auto before = dir.snapshot();
  RunResult r = run({"/N9"});
  EXPECT_EQ(r.out,
            loaded("AA") + loaded("BB") + loaded("CC") + loaded("DD"));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists(kNamesFile));
  // The names file is removed here although the four slots of the file include no slot 9. Dropping
  // it from the old snapshot makes that the one difference allowed.
  before.erase(kNamesFile);
  EXPECT_EQ(dir.snapshot(), before);
}

// 34 is no application number; its low five bits (2) must not count.
TEST_F(RemoveTool, OwnTableNumberAbove31NamesNoEntry) {
  write_product(dir, kBbFreed);
  // Replaces BB's table with one that differs only in its number. 34 is 32 + 2, so cutting it to
  // five bits would give 2 and take entries out of AA and CC.
  dir.write(table_path("BB"), table_bytes(bb_table(34)));
  auto before = dir.snapshot();
  RunResult r = run({"BB"});
  // BB appears twice: first to read its number, then again in the search over the product.
  EXPECT_EQ(r.out,
            loaded("BB") + loaded("AA") + loaded("BB") + loaded("CC") + loaded("DD"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), before);
}

// Without application tables the search finds nothing, but the slot is freed and the names file is
// gone all the same. The run still counts as a success.
TEST_F(RemoveTool, NoTablesFoundAfterFreeingTheSlot) {
  dir.write(kTableOfTables, tables_file(kRegistered));
  dir.write_text(kNamesFile, "names\n");
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "No tables found.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_FALSE(dir.exists(kNamesFile));
}

// A table that cannot be loaded keeps its references, so the removal is incomplete;
// the other tables are dealt with all the same.
void read_only_aa(const TempDir& dir) { dir.chmod(table_path("AA"), 0444); }
void garbled_aa(const TempDir& dir) { dir.write_text(table_path("AA"), "not a table"); }

struct UnloadableCase {
  std::string name;
  void (*prepare)(const TempDir&);
  std::string outcome;  // what completes AA's loading line
};
std::ostream& operator<<(std::ostream& os, const UnloadableCase& c) { return os << c.name; }

class RemoveUnloadable : public RemoveTool, public testing::WithParamInterface<UnloadableCase> {};

TEST_P(RemoveUnloadable, EndsWithStatusOne) {
  write_product(dir, kRegistered);
  GetParam().prepare(dir);
  // Read after prepare, so in the garbled case these are the garbled bytes: the run must leave
  // whatever lay there.
  Bytes aa = dir.read(table_path("AA"));
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "Loading C:\\QZSYS\\QZAATABL.LD4 ... " + GetParam().outcome + loaded("BB") +
                       loaded("CC") + "  Deleting from block 1:  2, 1, 1\n" + loaded("DD"));
  // Status 1 tells that AA may still refer to number 2, even though the slot is freed and CC is
  // cleaned up. The run does not undo those steps.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read(table_path("AA")), aa);
  EXPECT_EQ(dir.read(table_path("CC")), table_bytes(cc_without_bb()));
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RemoveUnloadable,
    testing::Values(UnloadableCase{"read_only", read_only_aa, "can't obtain access\n"},
                    UnloadableCase{"not_a_table", garbled_aa, "Table Format Error\n"}),
    [](const testing::TestParamInfo<UnloadableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qz::test
