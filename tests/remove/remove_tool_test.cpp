// QZTBLREM end to end: the built program on temporary product directories.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product_dir.h"
#include "remove_product.h"
#include "table_builder.h"

namespace qz::test {
namespace {

const std::string kUsage =
    "Usage: QZTBLREM xx /Dd /N#\n"
    " where xx is the application prefix and,\n"
    " optionally, d is drive of application, # is application number\n";

const std::vector<std::string> kRegistered = {"AA", "BB", "CC", "DD"};
const std::vector<std::string> kBbFreed = {"AA", "  ", "CC", "DD"};

class RemoveTool : public testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) {
    env["QZ_DRIVE_C"] = dir.path();
    return run_program(QZTBLREM_PATH, args, dir.path(), env);
  }

  TempDir dir;
};

TEST_F(RemoveTool, RemovesAnApplicationByPrefix) {
  write_product(dir, kRegistered);
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_FALSE(dir.exists(kNamesFile));
  expect_bb_unlinked(dir);
}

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

// ---- Command lines that name number 2 in one way or another.

class RemoveForms : public RemoveTool, public testing::WithParamInterface<UsageCase> {};

TEST_P(RemoveForms, FreeSlotTwoAndUnlinkIt) {
  write_product(dir, kRegistered);
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_FALSE(dir.exists(kNamesFile));
  expect_bb_unlinked(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, RemoveForms,
    testing::Values(UsageCase{"prefix_in_lower_case", {"bb"}},
                    UsageCase{"number_frees_whatever_prefix", {"/N2"}},
                    UsageCase{"switches_in_lower_case", {"/dc", "/n2"}},
                    UsageCase{"leading_zeros", {"/N002"}},
                    UsageCase{"zero_then_number", {"/N0", "/N2"}},
                    UsageCase{"prefix_with_zero", {"BB", "/N0"}},
                    UsageCase{"number_and_its_prefix", {"/N2", "bB", "/DC"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_F(RemoveTool, UsesTheDriveOfTheDSwitch) {
  TempDir other;
  write_product(other, kRegistered);
  RunResult r = run({"/de", "BB"}, {{"QZ_DRIVE_E", other.path()}});
  EXPECT_EQ(r.out, unlinking_bb_output('E'));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(other.read(kTableOfTables), tables_file(kBbFreed));
  expect_bb_unlinked(other);
}

// ---- Finding the slot.

TEST_F(RemoveTool, NumberOfAFreeSlotStillUnlinksIt) {
  write_product(dir, kBbFreed);
  RunResult r = run({"/N2"});
  EXPECT_EQ(r.out, unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_TRUE(dir.exists(kNamesFile));
  expect_bb_unlinked(dir);
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
};
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class RemoveRefused : public RemoveTool, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RemoveRefused, EndsWithStatusOneAndTouchesNothing) {
  write_product(dir, kRegistered);
  auto before = dir.snapshot();
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, RemoveRefused,
    testing::Values(
        RefusedCase{"slot_held_by_another_prefix", {"CC", "/N2"},
                    "Application BB has table number 2\n"},
        // Slot 9 lies beyond the four slots of the file: zero bytes, no characters.
        RefusedCase{"slot_beyond_a_short_table", {"EE", "/N9"},
                    "Application  has table number 9\n"},
        RefusedCase{"prefix_not_registered_and_no_own_table", {"EE"},
                    "Loading C:\\QZSYS\\QZEETABL.LD4 ... can't obtain access\n"
                    "EE not found.  Specify table number with the /N option.\n"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(RemoveTool, NumberBeyondAShortTableWritesItBackAsItWas) {
  write_product(dir, kRegistered);
  auto before = dir.snapshot();
  RunResult r = run({"/N9"});
  EXPECT_EQ(r.out,
            "Loading C:\\QZSYS\\QZAATABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZCCTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZDDTABL.LD4 ... loaded\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists(kNamesFile));
  before.erase(kNamesFile);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST_F(RemoveTool, FindsAPrefixHeldInLowerCase) {
  write_product(dir, {"AA", "bb", "CC", "DD"});
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  expect_bb_unlinked(dir);
}

TEST_F(RemoveTool, FreesOnlyTheFirstOfTwoSlotsOfAPrefix) {
  write_product(dir, {"AA", "BB", "CC", "BB"});
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file({"AA", "  ", "CC", "BB"}));
  expect_bb_unlinked(dir);  // CC still lists its field of table 4
}

TEST_F(RemoveTool, TakesTheNumberOfAnUnregisteredPrefixFromItsTable) {
  write_product(dir, kBbFreed);
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n" + unlinking_bb_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_TRUE(dir.exists(kNamesFile));
  expect_bb_unlinked(dir);
}

// 34 is no application number; its low five bits (2) must not count.
TEST_F(RemoveTool, OwnTableNumberAbove31NamesNoEntry) {
  write_product(dir, kBbFreed);
  dir.write(table_path("BB"), table_bytes(bb_table(34)));
  auto before = dir.snapshot();
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out,
            "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZAATABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZCCTABL.LD4 ... loaded\n"
            "Loading C:\\QZSYS\\QZDDTABL.LD4 ... loaded\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), before);
}

// ---- The table of tables and the search.

TEST_F(RemoveTool, NoTablesFoundAfterFreeingTheSlot) {
  dir.write(kTableOfTables, tables_file(kRegistered));
  dir.write_text(kNamesFile, "names\n");
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "No tables found.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
  EXPECT_FALSE(dir.exists(kNamesFile));
}

TEST_F(RemoveTool, TableOfTablesMissing) {
  dir.mkdir("QZSYS");
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(RemoveTool, TableOfTablesReadOnly) {
  write_product(dir, kRegistered);
  dir.chmod(kTableOfTables, 0444);
  auto before = dir.snapshot();
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "File: C:\\QZSYS\\QZTABTAB.LD4 missing or no access.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

TEST_F(RemoveTool, TableOfTablesNotInLoadFormat) {
  write_product(dir, kRegistered);
  Bytes cut = tables_file(kRegistered);
  cut.resize(cut.size() - 1);
  dir.write(kTableOfTables, cut);
  auto before = dir.snapshot();
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out, "C:\\QZSYS\\QZTABTAB.LD4 Table Format Error\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// A table that cannot be loaded keeps its references, so the removal is incomplete;
// the other tables are dealt with all the same.
struct UnloadableCase {
  std::string name;
  std::string outcome;  // what completes AA's loading line
};
std::ostream& operator<<(std::ostream& os, const UnloadableCase& c) { return os << c.name; }

class RemoveUnloadable : public RemoveTool, public testing::WithParamInterface<UnloadableCase> {};

TEST_P(RemoveUnloadable, EndsWithStatusOne) {
  write_product(dir, kRegistered);
  if (GetParam().name == "read_only") {
    dir.chmod(table_path("AA"), 0444);
  } else {
    dir.write_text(table_path("AA"), "not a table");
  }
  Bytes aa = dir.read(table_path("AA"));
  RunResult r = run({"BB"});
  EXPECT_EQ(r.out,
            "Loading C:\\QZSYS\\QZAATABL.LD4 ... " + GetParam().outcome +
                "Loading C:\\QZSYS\\QZBBTABL.LD4 ... loaded\n"
                "Loading C:\\QZSYS\\QZCCTABL.LD4 ... loaded\n"
                "  Deleting from block 1:  2, 1, 1\n"
                "Loading C:\\QZSYS\\QZDDTABL.LD4 ... loaded\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read(table_path("AA")), aa);
  EXPECT_EQ(dir.read(table_path("CC")), table_bytes(cc_without_bb()));
  EXPECT_EQ(dir.read(kTableOfTables), tables_file(kBbFreed));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RemoveUnloadable,
    testing::Values(UnloadableCase{"read_only", "can't obtain access\n"},
                    UnloadableCase{"not_a_table", "Table Format Error\n"}),
    [](const testing::TestParamInfo<UnloadableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qz::test
