// The run journal's own rules, on a small product directory: what its summary says
// in each state, how a command line is kept, which records are refused, that a run
// changes only files the journal holds, that an unchanged run replaces no journal,
// that the saved content survives the rewrite (a link or a copy), and that a rollback
// removes what killed runs left beside the recorded files.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tool/journal.h"
#include "lib/tool/journal_store.h"
#include "tests/support/host_fixture.h"
#include "tests/tool/product_fixture.h"

namespace qz::test {
namespace {

TableSpec table(const char* name, std::uint8_t number) {
  return {name, number, {{Field(1)}}, {Block{{number, 1, 1}}}};
}

class Journal : public ProductTest {
 protected:
  void SetUp() override {
    ProductTest::SetUp();
    put("QZTABTAB.LD4", table_of_tables_file({"AA", "BB"}));
    put("QZAPNAME.LD4", Bytes{'n', '\n'});
    put("QZAATABL.LD4", table_file_bytes(table("ALPHA", 1)));
    put("QZBBTABL.LD4", table_file_bytes(table("BRAVO", 2)));
    start(journal);
  }

  void start(run_journal& j, std::vector<std::string> args = {"QZTBLINS", "AA", "/DC"}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    j.command_line =
        journal_command_line(args[0].c_str(), static_cast<int>(argv.size()), argv.data());
    j.dos = &dos;
    j.out = out.stream();
    j.drive = 'C';
  }

  // Replaces a product file through the DOS services, as a run does, and tells j.
  void rewrite(run_journal& j, const std::string& name, const Bytes& bytes) {
    std::string path = dos_path(name);
    int h = dos.open(path.c_str(), OpenMode::kReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(dos.replace(h, bytes.data(), bytes.size()));
    note_replaced(j, dos.handle_path(h), bytes.data(), bytes.size());
    dos.close(h);
  }

  journal_summary summary() { return read_journal_summary(dos, 'C'); }
  std::string journal_path(const std::string& name = "JOURNAL") const {
    return std::string("QZSYS/") + kJournalFolder + "/" + name;
  }

  run_journal journal;
};

TEST_F(Journal, SummaryFollowsTheRun) {
  EXPECT_EQ(summary().state, JournalState::kNone);
  ASSERT_TRUE(begin_journal(journal));
  journal_summary s = summary();
  EXPECT_EQ(s.state, JournalState::kIncomplete);
  EXPECT_EQ(s.command_line, "QZTBLINS AA /DC");
  EXPECT_TRUE(s.changed.empty());

  rewrite(journal, "QZTABTAB.LD4", Bytes{1, 2, 3});
  ASSERT_TRUE(finish_journal(journal));
  s = summary();
  EXPECT_EQ(s.state, JournalState::kComplete);
  EXPECT_EQ(s.command_line, "QZTBLINS AA /DC");
  EXPECT_EQ(s.changed, std::vector<std::string>{"C:\\QZSYS\\QZTABTAB.LD4"});
  EXPECT_EQ(out.take(), "");

  root.write(journal_path(), Bytes{'x', '\n'});
  EXPECT_EQ(summary().state, JournalState::kUnreadable);
}

// Each argument stays one word of the record; the rollback line shows the blanks and
// printable characters as they were given.
TEST_F(Journal, KeepsTheCommandLineAsGiven) {
  run_journal j;
  start(j, {"QZTBLINS", "aa", ">a b.txt", "x%y\n"});
  EXPECT_EQ(j.command_line, "QZTBLINS aa >a%20b.txt x%25y%0A");
  ASSERT_TRUE(begin_journal(j));
  run_journal next;
  start(next);
  ASSERT_TRUE(recover_journal(next));
  EXPECT_EQ(out.take(), "Rolled back the interrupted run QZTBLINS aa >a b.txt x%y%0A\n");
  EXPECT_EQ(summary().state, JournalState::kNone);
  EXPECT_FALSE(root.exists(std::string("QZSYS/") + kJournalFolder));
}

// What a record names is shown as the tools show names from files: a control byte,
// DEL included, as '?', whether the record holds it as it is or %-encoded in a name.
// An encoded byte of the command line stays encoded, as the rollback line shows it.
TEST_F(Journal, ShowsTheNamesOfARecordWithoutControlBytes) {
  const journal_place p(dos, out.stream(), 'C');
  struct Shown {
    std::string recorded;
    std::string name;     // shown_path of it as a file name
    std::string command;  // shown_command of it as a command line
  };
  for (const Shown& c : {Shown{"a\nb", "C:\\QZSYS\\A?B", "a?b"},
                         Shown{"x\x1b[2J\ry", "C:\\QZSYS\\X?[2J?Y", "x?[2J?y"},
                         Shown{"del\x7F", "C:\\QZSYS\\DEL?", "del?"},
                         Shown{"%0A%1B%7F%41", "C:\\QZSYS\\%0A%1B%7F%41", "%0A%1B%7FA"}}) {
    SCOPED_TRACE(c.recorded);
    EXPECT_EQ(p.shown_path(c.recorded), c.name);
    EXPECT_EQ(shown_command(c.recorded), c.command);
  }
}

TEST(JournalRecord, ReadsWhatItWrites) {
  journal_record r;
  r.state = JournalState::kComplete;
  r.pid = 4321;
  r.folder = "saved7";
  r.command_line = "QZTBLREM QC";
  r.files = {{"QZTABTAB.LD4", FileChange::kReplaced, std::string(16, 'a')},
             {"QZAPNAME.LD4", FileChange::kRemoved, ""}};
  journal_record back;
  ASSERT_TRUE(parse_record(format_record(r), &back));
  EXPECT_EQ(back.state, r.state);
  EXPECT_EQ(back.pid, r.pid);
  EXPECT_EQ(back.folder, r.folder);
  EXPECT_EQ(back.command_line, r.command_line);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[0].name, "QZTABTAB.LD4");
  EXPECT_EQ(back.files[0].digest, std::string(16, 'a'));
  EXPECT_EQ(back.files[1].change, FileChange::kRemoved);
}

struct BadRecord {
  std::string name;
  std::string from;  // replaced in a good record
  std::string to;
};
std::ostream& operator<<(std::ostream& os, const BadRecord& c) { return os << c.name; }

class JournalRecordRefused : public testing::TestWithParam<BadRecord> {};

// A record that is not exactly one is no journal: above all, no name leads out of the
// product directory and no saved folder elsewhere.
TEST_P(JournalRecordRefused, IsNotAJournal) {
  const std::string good =
      "QZ run journal 1\nstate complete\npid 12\nsaved saved1\ncommand QZTBLINS AA\n"
      "file QZAATABL.LD4 replaced " + std::string(16, '0') + "\nfile QZAPNAME.LD4 removed\nend\n";
  journal_record r;
  ASSERT_TRUE(parse_record(good, &r));
  std::string bad = good;
  std::size_t at = bad.find(GetParam().from);
  ASSERT_NE(at, std::string::npos);
  bad.replace(at, GetParam().from.size(), GetParam().to);
  journal_record refused;
  EXPECT_FALSE(parse_record(bad, &refused)) << bad;
}

INSTANTIATE_TEST_SUITE_P(
    Records, JournalRecordRefused,
    testing::Values(BadRecord{"other_heading", "journal 1", "journal 2"},
                    BadRecord{"unknown_state", "complete", "done"},
                    BadRecord{"pid_not_a_number", "pid 12", "pid x"},
                    BadRecord{"folder_elsewhere", "saved saved1", "saved ../x"},
                    BadRecord{"name_with_a_slash", "file QZAATABL.LD4", "file ../QZAATABL.LD4"},
                    BadRecord{"name_dot_dot", "file QZAPNAME.LD4", "file .."},
                    BadRecord{"short_digest", std::string(16, '0'), std::string(15, '0')},
                    BadRecord{"complete_with_a_file_kept", " removed", ""},
                    BadRecord{"incomplete_with_changes", "state complete", "state incomplete"},
                    BadRecord{"unknown_change", "removed", "moved"},
                    BadRecord{"no_end", "end\n", ""},
                    BadRecord{"more_after_the_end", "end\n", "end\nfile X\n"},
                    BadRecord{"no_line_end", "end\n", "end"},
                    // Only names a run records: the product's own files, each once.
                    BadRecord{"name_with_a_backslash", "file QZAATABL.LD4", "file ..\\OUT.TXT"},
                    BadRecord{"name_not_a_product_file", "file QZAPNAME.LD4", "file EVIL"},
                    BadRecord{"name_not_a_dos_name", "file QZAPNAME.LD4", "file QZAPNAME.LD4X"},
                    BadRecord{"name_with_a_control_byte", "file QZAPNAME.LD4",
                              "file QZ%1BATABL.LD4"},
                    BadRecord{"name_with_a_blank", "file QZAPNAME.LD4", "file QZ%20ATABL.LD4"},
                    BadRecord{"name_twice", "file QZAPNAME.LD4", "file QZAATABL.LD4"},
                    BadRecord{"too_many_files", "file QZAPNAME.LD4 removed\n",
                              [] {
                                std::string lines;
                                for (int i = 0; i < 64; ++i) {
                                  lines += "file QZ" + std::to_string(10 + i) + "TABL.LD4 removed\n";
                                }
                                return lines;
                              }()},
                    BadRecord{"command_with_a_control_byte", "QZTBLINS AA", "QZTBLINS \x1b[2J"},
                    // Only saved folders the writer makes.
                    BadRecord{"folder_numbered_zero", "saved saved1", "saved saved0"},
                    BadRecord{"folder_with_a_leading_zero", "saved saved1", "saved saved01"},
                    BadRecord{"folder_past_the_last", "saved saved1", "saved saved1000000000"}),
    [](const testing::TestParamInfo<BadRecord>& info) { return info.param.name; });

// A table that turned up after the journal began is not written: an undo could not
// put it back.
TEST_F(Journal, RunChangesOnlyFilesItHolds) {
  ASSERT_TRUE(begin_journal(journal));
  put("QZCCTABL.LD4", table_file_bytes(table("CHARLIE", 3)));
  services.journal = &journal;
  for (const char* prefix : {"CC", "AA"}) {
    table_file t;
    int handle = -1;
    ASSERT_EQ(load(t, prefix, &handle), 1);
    t.image[0] = 'X';
    t.modified = 1;
    out.take();
    EXPECT_EQ(rewrite_table(services, handle, t), std::string(prefix) == "AA" ? 1 : 0) << prefix;
    dos.close(handle);
  }
  EXPECT_EQ(get("QZCCTABL.LD4"), table_file_bytes(table("CHARLIE", 3)));
  EXPECT_NE(get("QZAATABL.LD4"), table_file_bytes(table("ALPHA", 1)));
  ASSERT_TRUE(finish_journal(journal));
  EXPECT_EQ(summary().changed, std::vector<std::string>{"C:\\QZSYS\\QZAATABL.LD4"});
}

TEST_F(Journal, UnchangedRunLeavesNoJournal) {
  ASSERT_TRUE(begin_journal(journal));
  ASSERT_TRUE(finish_journal(journal));
  EXPECT_FALSE(root.exists(std::string("QZSYS/") + kJournalFolder));
  EXPECT_EQ(out.take(), "");
}

TEST_F(Journal, UnchangedRunKeepsTheEarlierJournal) {
  ASSERT_TRUE(begin_journal(journal));
  rewrite(journal, "QZBBTABL.LD4", Bytes{9});
  ASSERT_TRUE(finish_journal(journal));
  const Bytes earlier = root.read(journal_path());
  run_journal next;
  start(next, {"QZTBLREM", "/N9"});
  ASSERT_TRUE(recover_journal(next));
  ASSERT_TRUE(begin_journal(next));
  EXPECT_EQ(summary().command_line, "QZTBLREM /N9");
  ASSERT_TRUE(finish_journal(next));
  EXPECT_EQ(root.read(journal_path()), earlier);
  EXPECT_EQ(entries_of(root.at(std::string("QZSYS/") + kJournalFolder)),
            (std::vector<std::string>{"JOURNAL", "saved1"}));
  // Only what the run changed is kept for the undo.
  EXPECT_EQ(entries_of(root.at(journal_path("saved1"))), std::vector<std::string>{"QZBBTABL.LD4"});
}

// The host's hard links refused, as FAT refuses them.
class NoLinks : public EnvWrapper {
 public:
  explicit NoLinks(Env& target) : EnvWrapper(target) {}
  int make_link(const std::string&, const std::string&) override { return -EPERM; }
  int make_link_in(int, const std::string&, int, const std::string&) override { return -EPERM; }
};

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Journal, KeepsTheOldContentByLinkOrCopy) {
  const Bytes old = get("QZTABTAB.LD4");
  const std::string saved = root.at(journal_path("saved1/QZTABTAB.LD4"));
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "hard links" : "no hard links");
    NoLinks refusing(env);
    Dos no_links(refusing);
    run_journal j;
    start(j);
    if (!links) j.dos = &no_links;
    ASSERT_TRUE(begin_journal(j));
    EXPECT_EQ(inode_of(saved) == inode_of(root.at("QZSYS/QZTABTAB.LD4")), links);
    EXPECT_EQ(root.read(journal_path("saved1/QZTABTAB.LD4")), old);
    rewrite(j, "QZTABTAB.LD4", Bytes{7});
    EXPECT_EQ(root.read(journal_path("saved1/QZTABTAB.LD4")), old);
    ASSERT_TRUE(finish_journal(j));
    // Put back as a rollback would, for the next round.
    put("QZTABTAB.LD4", old);
    clear_folder(journal_place(dos, out.stream(), 'C'), {});
  }
}

// The DOS services keep a listing of the product directory under the lock: a file a
// rollback puts back under its own spelling is found by the run all the same.
TEST_F(Journal, RunFindsWhatTheRollbackPutBack) {
  root.write("QZSYS/qzapname.ld4", Bytes{'n', '\n'});
  std::remove(root.at("QZSYS/QZAPNAME.LD4").c_str());
  {
    run_journal killed;
    start(killed);
    ASSERT_TRUE(begin_journal(killed));
    std::remove(root.at("QZSYS/qzapname.ld4").c_str());  // as the killed run deleted it
  }
  Dos run(env);
  ASSERT_EQ(run.lock_directory("C:\\QZSYS"), Lock::kHeld);
  ASSERT_EQ(run.access("C:\\QZSYS\\QZAPNAME.LD4", AccessMode::kExists), Access::kNoFile);
  run_journal next;
  start(next);
  next.dos = &run;
  ASSERT_TRUE(recover_journal(next));
  EXPECT_TRUE(root.exists("QZSYS/qzapname.ld4"));
  EXPECT_EQ(run.access("C:\\QZSYS\\QZAPNAME.LD4", AccessMode::kExists), Access::kGranted);
}

// A table made read-only since the run was killed is not put back by the rollback,
// which says so and keeps the journal for a later one.
TEST_F(Journal, RollbackLeavesATableMadeReadOnlySince) {
  ASSERT_TRUE(begin_journal(journal));
  const Bytes changed = table_file_bytes(table("ALTERED", 1));
  rewrite(journal, "QZAATABL.LD4", changed);
  chmod("QZAATABL.LD4", 0444);
  out.take();
  run_journal next;
  start(next);
  EXPECT_FALSE(recover_journal(next));
  EXPECT_EQ(out.take(), "Unable to restore C:\\QZSYS\\QZAATABL.LD4 from the journal.\n");
  EXPECT_EQ(get("QZAATABL.LD4"), changed);
  EXPECT_EQ(summary().state, JournalState::kIncomplete);
}

// What killed runs left beside the recorded files goes; nothing else does.
TEST_F(Journal, RollbackRemovesTheTemporaryFilesOfKilledRuns) {
  ASSERT_TRUE(begin_journal(journal));
  const std::vector<std::string> left = {".QZTABTAB.LD4.12345.1.tmp", ".QZAATABL.LD4.7.30.tmp"};
  const std::vector<std::string> kept = {".QZAATABL.LD4.x.1.tmp", ".QZCCTABL.LD4.7.1.tmp",
                                         ".OTHER.tmp", "QZAATABL.LD4.7.1.tmp"};
  for (const std::string& name : left) put(name, Bytes{1});
  for (const std::string& name : kept) put(name, Bytes{1});
  run_journal next;
  start(next);
  ASSERT_TRUE(recover_journal(next));
  for (const std::string& name : left) EXPECT_FALSE(root.exists("QZSYS/" + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(root.exists("QZSYS/" + name)) << name;
}

}  // namespace
}  // namespace qz::test
