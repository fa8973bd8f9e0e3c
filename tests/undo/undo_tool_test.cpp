// QZTBLUND end to end, with QZTBLINS and QZTBLREM: the built programs on the sample
// product. An undo gives back the bytes from before the last run, names file
// included, and only when nothing changed since; one level only.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/install/sample_product.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

using Files = std::map<std::string, Bytes>;

const std::string kUsage =
    "Usage: QZTBLUND /Dd\n"
    " where, optionally, d is drive of application\n";
const std::string kJournal = std::string("QZSYS/") + kJournalFolder + "/JOURNAL";

std::string restored(const std::string& name) { return "Restored C:\\QZSYS\\" + name + "\n"; }

// What QZTBLUND prints when it undoes QZTBLINS IN on the sample: the files in the
// journal's order, the table of tables and the names file first.
const std::string kUndoneInstall = restored("QZTABTAB.LD4") + restored("QZAPNAME.LD4") +
                                   restored("QZARTABL.LD4") + restored("QZGLTABL.LD4") +
                                   restored("QZINTABL.LD4");

class Undo : public testing::Test {
 protected:
  void SetUp() override { write_sample(dir); }

  RunResult run(const std::string& program, const std::vector<std::string>& args) {
    return run_program(program, args, dir.path(), {{"QZ_DRIVE_C", dir.path()}});
  }
  RunResult install(const std::vector<std::string>& args = {"IN", "/DC"}) {
    return run(QZTBLINS_PATH, args);
  }
  RunResult remove(const std::vector<std::string>& args) { return run(QZTBLREM_PATH, args); }
  RunResult undo(const std::vector<std::string>& args = {"/DC"}) {
    return run(QZTBLUND_PATH, args);
  }
  // Where QZTBLUND refuses (its line without "; nothing was undone."), QZTBLCHK says
  // why in the same words, a note or (when the journal lacks a file) a problem, and
  // promises no undo.
  void expect_check_refuses(const std::string& line, const char* level = "note") {
    RunResult r = run(QZTBLCHK_PATH, {});
    EXPECT_NE(r.out.find(std::string(".qzjournal: ") + level +
                         ": the last run, QZTBLINS IN /DC, cannot be undone: " + line + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("can be undone"), std::string::npos) << r.out;
  }

  TempDir dir;
};

TEST_F(Undo, GivesBackTheFilesFromBeforeAnInstall) {
  ASSERT_EQ(install().status, 0);
  ASSERT_TRUE(dir.exists(kJournal));
  RunResult r = undo();
  EXPECT_EQ(r.out, kUndoneInstall);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), sample_product());
  EXPECT_FALSE(dir.exists(std::string("QZSYS/") + kJournalFolder));
}

TEST_F(Undo, GivesBackTheFilesFromBeforeARemoval) {
  ASSERT_EQ(install().status, 0);
  dir.write(kSampleNamesFile, Bytes{'n', 'e', 'w', '\n'});
  const Files installed = dir.snapshot();
  ASSERT_EQ(remove({"GL", "/DC"}).status, 0);
  ASSERT_FALSE(dir.exists(kSampleNamesFile));
  RunResult r = undo();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, restored("QZTABTAB.LD4") + restored("QZAPNAME.LD4") +
                       restored("QZARTABL.LD4") + restored("QZINTABL.LD4") +
                       restored("QZPYTABL.LD4"));
  EXPECT_EQ(dir.snapshot(), installed);
}

// One level: the journal goes with the undo.
TEST_F(Undo, TwiceFindsNothingTheSecondTime) {
  ASSERT_EQ(install().status, 0);
  ASSERT_EQ(undo().status, 0);
  RunResult r = undo();
  EXPECT_EQ(r.out, "Nothing to undo in C:\\QZSYS.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), sample_product());
}

TEST_F(Undo, WithNoJournalSaysSo) {
  RunResult r = undo();
  EXPECT_EQ(r.out, "Nothing to undo in C:\\QZSYS.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), sample_product());
}

// Only the last run is undone: after an install and a removal, the removal.
TEST_F(Undo, UndoesTheLastRunOnly) {
  ASSERT_EQ(install().status, 0);
  const Files installed = dir.snapshot();
  ASSERT_EQ(remove({"AR"}).status, 0);
  // The journal of the last run alone: its record and its saved folder.
  const std::vector<std::string> journal = entries_of(dir.at("QZSYS/.qzjournal"));
  ASSERT_EQ(journal.size(), 2u) << testing::PrintToString(journal);
  EXPECT_EQ(journal[0], "JOURNAL");
  EXPECT_TRUE(journal[1].starts_with("saved")) << journal[1];
  ASSERT_EQ(undo({}).status, 0);
  EXPECT_EQ(dir.snapshot(), installed);
  EXPECT_EQ(undo({}).status, 1);
  EXPECT_EQ(dir.snapshot(), installed);
}

struct ChangedSince {
  std::string name;
  std::string file;     // changed after the install
  bool removed = false;  // taken away rather than rewritten
  std::string line;
  std::size_t grown_to = 0;  // rewritten as the run left it, then zeros up to this size
};
std::ostream& operator<<(std::ostream& os, const ChangedSince& c) { return os << c.name; }

class UndoRefused : public Undo, public testing::WithParamInterface<ChangedSince> {};

// Nothing is put back when one file no longer holds what the run left; once it does
// again, the undo goes through.
TEST_P(UndoRefused, AfterAFileChangedSince) {
  const ChangedSince& c = GetParam();
  ASSERT_EQ(install().status, 0);
  const Files installed = dir.snapshot();
  if (c.removed) {
    std::remove(dir.at(c.file).c_str());
  } else if (c.grown_to != 0) {
    Bytes grown = installed.at(c.file);
    grown.resize(c.grown_to);
    dir.write(c.file, grown);
  } else {
    dir.write(c.file, Bytes{'c', 'h', 'a', 'n', 'g', 'e', 'd'});
  }
  const Files changed = dir.snapshot();
  expect_check_refuses(c.line);
  RunResult r = undo();
  EXPECT_EQ(r.out, c.line + "; nothing was undone.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), changed);
  EXPECT_TRUE(dir.exists(kJournal));

  if (installed.count(c.file) == 1) {
    dir.write(c.file, installed.at(c.file));
  } else {
    std::remove(dir.at(c.file).c_str());
  }
  r = undo();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.snapshot(), sample_product());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UndoRefused,
    testing::Values(
        ChangedSince{"table_rewritten", "QZSYS/QZGLTABL.LD4", false,
                     "C:\\QZSYS\\QZGLTABL.LD4 has changed since QZTBLINS IN /DC"},
        ChangedSince{"table_removed", "QZSYS/QZINTABL.LD4", true,
                     "C:\\QZSYS\\QZINTABL.LD4 has changed since QZTBLINS IN /DC"},
        ChangedSince{"names_file_back", "QZSYS/QZAPNAME.LD4", false,
                     "C:\\QZSYS\\QZAPNAME.LD4 has changed since QZTBLINS IN /DC"},
        // Larger than any table file: changed, not unreadable.
        ChangedSince{"table_grown_past_any_table", "QZSYS/QZGLTABL.LD4", false,
                     "C:\\QZSYS\\QZGLTABL.LD4 has changed since QZTBLINS IN /DC",
                     (std::size_t{1} << 20) + 1}),
    [](const testing::TestParamInfo<ChangedSince>& info) { return info.param.name; });

TEST_F(Undo, LeavesAReadOnlyTableAndEverythingElse) {
  ASSERT_EQ(install().status, 0);
  dir.chmod(sample_table_file("GL"), 0444);
  const Files installed = dir.snapshot();
  expect_check_refuses("C:\\QZSYS\\QZGLTABL.LD4 is read-only");
  RunResult r = undo();
  EXPECT_EQ(r.out, "C:\\QZSYS\\QZGLTABL.LD4 is read-only; nothing was undone.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), installed);
  dir.chmod(sample_table_file("GL"), 0644);
  EXPECT_EQ(undo().status, 0);
  EXPECT_EQ(dir.snapshot(), sample_product());
}

// The table of tables rewritten by QZTBLDEL, which keeps no journal, is a change since.
TEST_F(Undo, IsRefusedAfterADeleteInTheProductDirectory) {
  ASSERT_EQ(install().status, 0);
  RunResult del = run_program(QZTBLDEL_PATH, {"PY", "LD4"}, dir.at("QZSYS"),
                              {{"QZ_DRIVE_C", dir.path()}});
  ASSERT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(entries_of(dir.at("QZSYS/.qzjournal")).size(), 2u);  // JOURNAL and its folder
  expect_check_refuses("C:\\QZSYS\\QZTABTAB.LD4 has changed since QZTBLINS IN /DC");
  RunResult r = undo();
  EXPECT_EQ(r.out,
            "C:\\QZSYS\\QZTABTAB.LD4 has changed since QZTBLINS IN /DC; nothing was undone.\n");
  EXPECT_EQ(r.status, 1);
}

// A removal that stops at a read-only table has rewritten the others, as the tools
// always did; one note says how many and that QZTBLUND puts them back, and it does.
TEST_F(Undo, PutsBackWhatARunThatStoppedChanged) {
  ASSERT_EQ(install().status, 0);
  dir.chmod(sample_table_file("GL"), 0444);
  const Files installed = dir.snapshot();
  RunResult r = remove({"IN"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Loading C:\\QZSYS\\QZGLTABL.LD4 ... can't obtain access"), std::string::npos)
      << r.out;
  const std::string note =
      "QZTBLREM: this run changed 3 files before it stopped; QZTBLUND puts them back\n";
  EXPECT_TRUE(r.err.ends_with(note)) << r.err;
  EXPECT_EQ(r.err.find(note), r.err.size() - note.size()) << "one note only:\n" << r.err;
  EXPECT_NE(dir.snapshot(), installed);
  RunResult undone = undo();
  EXPECT_EQ(undone.status, 0) << undone.out;
  EXPECT_EQ(dir.snapshot(), installed);
  // QZ_QUIET=1: the same run, without the note.
  RunResult quiet = run_program(QZTBLREM_PATH, {"IN"}, dir.path(),
                                {{"QZ_DRIVE_C", dir.path()}, {"QZ_QUIET", "1"}});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(undo().status, 0);
  EXPECT_EQ(dir.snapshot(), installed);
}

// A journal that lost a file's content from before the run cannot undo it.
TEST_F(Undo, IsRefusedWhereTheJournalLacksAFile) {
  ASSERT_EQ(install().status, 0);
  const std::string saved = std::string("QZSYS/") + kJournalFolder + "/saved1/QZGLTABL.LD4";
  ASSERT_TRUE(dir.exists(saved));
  std::remove(dir.at(saved).c_str());
  const Files installed = dir.snapshot();
  expect_check_refuses("Unable to restore C:\\QZSYS\\QZGLTABL.LD4 from the journal", "problem");
  RunResult r = undo();
  EXPECT_EQ(r.out,
            "Unable to restore C:\\QZSYS\\QZGLTABL.LD4 from the journal; nothing was undone.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), installed);
}

TEST_F(Undo, DeleteKeepsNoJournal) {
  dir.mkdir("WORK");
  RunResult del = run_program(QZTBLDEL_PATH, {"PY", "CPY"}, dir.at("WORK"),
                              {{"QZ_DRIVE_C", dir.path()}});
  ASSERT_EQ(del.status, 0) << del.out;
  EXPECT_FALSE(dir.exists("WORK/.qzjournal"));
  EXPECT_FALSE(dir.exists("QZSYS/.qzjournal"));
}

// A run that changes nothing, or stops before its first change, leaves the journal of
// the run before it as it was.
TEST_F(Undo, KeepsTheJournalOfTheLastRunThatChangedSomething) {
  ASSERT_EQ(install().status, 0);
  const Bytes journal = dir.read(kJournal);
  const std::vector<std::vector<std::string>> runs = {
      {"IN", "/DC"},         // installed already: nothing to write
      {"IN", "/N5"},         // refused: registered under another number
      {"XX", "/DC"},         // no such table
      {"IN", "/DC", "/D"},   // usage
  };
  for (const std::vector<std::string>& args : runs) {
    install(args);
    EXPECT_EQ(dir.read(kJournal), journal) << args[0] << " " << args[1];
  }
  RunResult r = remove({"/N9"});  // a free slot and a number no table names
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read(kJournal), journal);
  EXPECT_EQ(entries_of(dir.at("QZSYS/.qzjournal")).size(), 2u);
  EXPECT_EQ(undo().out, kUndoneInstall);
  EXPECT_EQ(dir.snapshot(), sample_product());
}

TEST_F(Undo, TakesTheCurrentDriveAndTheSwitchInLowerCase) {
  ASSERT_EQ(install().status, 0);
  TempDir other;
  RunResult r = run_program(QZTBLUND_PATH, {"/dq"}, other.path(),
                            {{"QZ_DRIVE_C", other.path()}, {"QZ_DRIVE_Q", dir.path()}});
  EXPECT_EQ(r.out, "Restored Q:\\QZSYS\\QZTABTAB.LD4\n" "Restored Q:\\QZSYS\\QZAPNAME.LD4\n"
                   "Restored Q:\\QZSYS\\QZARTABL.LD4\n" "Restored Q:\\QZSYS\\QZGLTABL.LD4\n"
                   "Restored Q:\\QZSYS\\QZINTABL.LD4\n");
  EXPECT_EQ(dir.snapshot(), sample_product());
  ASSERT_EQ(install().status, 0);
  r = run_program(QZTBLUND_PATH, {}, dir.at("QZSYS"), {{"QZ_DRIVE_C", dir.path()}});
  EXPECT_EQ(r.out, kUndoneInstall);
  EXPECT_EQ(dir.snapshot(), sample_product());
}

TEST_F(Undo, WithoutTheProductDirectorySaysSo) {
  RunResult r = run_program(QZTBLUND_PATH, {"/DQ"}, dir.path(),
                            {{"QZ_DRIVE_C", dir.path()}, {"QZ_DRIVE_Q", dir.at("NONE")}});
  EXPECT_EQ(r.out, "Directory: Q:\\QZSYS missing or no access.\n");
  EXPECT_EQ(r.status, 1);
}

// A journal that is not one stops every run that would use it, before any change.
TEST_F(Undo, UnreadableJournalStopsEveryRun) {
  dir.write(kJournal, Bytes{'n', 'o', 't', '\n'});
  const Files files = dir.snapshot();
  const std::string line = "Unable to read the journal C:\\QZSYS\\.qzjournal\\JOURNAL.\n";
  RunResult r = undo();
  EXPECT_EQ(r.out, line);
  EXPECT_EQ(r.status, 1);
  r = install();
  EXPECT_EQ(r.out, line);
  EXPECT_EQ(r.status, 1);
  r = remove({"GL"});
  EXPECT_EQ(r.out, line);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), files);
  EXPECT_EQ(dir.read(kJournal), (Bytes{'n', 'o', 't', '\n'}));
}

class UndoUsage : public Undo, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UndoUsage, PrintsTheUsageAndTouchesNothing) {
  ASSERT_EQ(install().status, 0);
  const Files installed = dir.snapshot();
  RunResult r = undo(GetParam());
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), installed);
  EXPECT_TRUE(dir.exists(kJournal));
}

INSTANTIATE_TEST_SUITE_P(Rejected, UndoUsage,
                         testing::Values(std::vector<std::string>{"/D"},
                                         std::vector<std::string>{"/DCC"},
                                         std::vector<std::string>{"/DC", "/DC"},
                                         std::vector<std::string>{"/X"},
                                         std::vector<std::string>{"/N4"},
                                         std::vector<std::string>{"IN"},
                                         std::vector<std::string>{"C"}));

}  // namespace
}  // namespace qz::test
