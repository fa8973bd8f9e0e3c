// QZTBLTXT end to end: the built program on files in a temporary directory, and its
// writer under failing host calls.
#include "text/text_tool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "lib/platform/fault_env.h"
#include "lib/platform/standard_streams.h"
#include "tests/support/capture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"
#include "tests/text/text_checks.h"
#include "text/table_text.h"

namespace qz::test {
namespace {

// The end line of this table's printed text counts "blocks 2".
// AnEndLineThatDoesNotCountWhatTheTextListsIsRefusedEvenWithF looks for exactly that and expects
// "found 2" in the message, so another number of blocks here means changing that test too.
const TableSpec kTable{
    "PAYROLL", 2, {{Field(1), Field(0)}}, {Block{{2, 1, 1}, {3, 4, 1}}, Ref(3, 1)}};

// The program runs with the temporary directory as its working directory, so tests can pass bare
// file names and expect messages that quote them unchanged.
RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
  return run_program(QZTBLTXT_PATH, args, dir.path());
}

// Expected text comes from the library's printer called in this process, not from literals. The
// comparisons therefore show that the program prints what print_table_text returns for that kind,
// and a change of layout does not break them.
std::string text_of(const Bytes& file, table_kind kind) {
  return print_table_text(file, kind).text;
}

// The size test has to come first: with s shorter than end the unsigned subtraction would wrap
// around, and compare would throw std::out_of_range instead of answering false.
bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(Usage, WithoutValidArgumentsTheToolSaysHowToCallIt) {
  // Besides too few or too many names, the list holds switches that clash (/T with /P), switches
  // given twice in different case (/A /a, /T /t, /F /f), an empty argument, and /F without /A.
  const std::vector<std::string> cases[] = {
      {},
      {"A.LD4", "B.LD4"},
      {"/A", "T.TXT"},
      {"/A", "T.TXT", "A.LD4", "B.LD4"},
      {"/A", "/a", "T.TXT", "A.LD4"},
      {"/T", "/P", "A.LD4"},
      {"/T", "/t", "A.LD4"},
      {""},
      {"/F", "A.LD4"},
      {"/A", "/F", "/f", "T.TXT", "A.LD4"},
  };
  TempDir dir;
  for (const auto& args : cases) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix; the
    // full text goes into the failure message.
    EXPECT_EQ(r.err.rfind("Usage: QZTBLTXT", 0), 0u) << r.err;
  }
}

// The usage asked for with /? goes to standard output, with the status of a command
// line the tool does not take and the help on standard error; --help prints the help
// alone, on standard output (tests/tool/help_test.cpp has what every help holds).
TEST(Usage, AskedForItIsPrintedOnStandardOutput) {
  TempDir dir;
  RunResult bad = run(dir, {});
  RunResult help = run(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/?"}, {"/A", "/?"}, {"QZPATABL.LD4", "/?"}}) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, help.out);
    EXPECT_EQ(r.out, bad.err);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"QZPATABL.LD4", "--help"}, {"/A", "--help"}}) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, help.out);
  }
  EXPECT_NE(bad.err.find("/F"), std::string::npos) << bad.err;
  EXPECT_NE(help.out.find("/F"), std::string::npos) << help.out;
}

TEST(Print, AnApplicationTable) {
  TempDir dir;
  Bytes file = table_file_bytes(kTable, true, 5);
  dir.write("QZPATABL.LD4", file);
  RunResult r = run(dir, {"QZPATABL.LD4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, text_of(file, table_kind::kApplication));
  EXPECT_EQ(r.err, "");
}

TEST(Print, TheKindFollowsTheNameUnlessASwitchSaysOtherwise) {
  TempDir dir;
  Bytes tot = table_of_tables_file({"PA", "  "});
  Bytes app = table_file_bytes(kTable);
  dir.write("QZTABTAB.LD4", tot);
  // Lower case and another extension still have to be taken for the table of tables.
  dir.write("qztabtab.bak", tot);
  dir.write("QZPATABL.LD4", app);
  // An application table under the other kind's name: going by the name alone would print it
  // wrongly, so /P has to win, and it is given after the file name to show that switches may stand
  // there.
  dir.write("SAVED/QZTABTAB.LD4", app);
  struct {
    std::vector<std::string> args;
    // A reference to tot or app above, so those two have to outlive the array.
    const Bytes& file;
    table_kind kind;
  } cases[] = {
      {{"QZTABTAB.LD4"}, tot, table_kind::kTableOfTables},
      {{dir.at("qztabtab.bak")}, tot, table_kind::kTableOfTables},
      {{"/t", "QZPATABL.LD4"}, app, table_kind::kTableOfTables},
      {{"SAVED/QZTABTAB.LD4", "/P"}, app, table_kind::kApplication},
  };
  for (const auto& c : cases) {
    RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    // The expected text is printed with the kind the run should have chosen, even where the bytes
    // are of the other kind, as in the /t row. A run that picked the wrong kind would differ here.
    EXPECT_EQ(r.out, text_of(c.file, c.kind)) << c.args.back();
  }
}

TEST(Print, AMalformedFileEndsWithWhatIsWrongAndFails) {
  TempDir dir;
  Bytes file = table_file_bytes(kTable);
  // Dropping the last byte leaves half of the final check word, and the message places that in the
  // record at file offset 0.
  file.pop_back();
  dir.write("QZPATABL.LD4", file);
  RunResult r = run(dir, {"QZPATABL.LD4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, text_of(file, table_kind::kApplication));
  // The text printed before the fault is kept and the error closes it, so a reader of standard
  // output alone still learns that the table is incomplete. Standard error repeats the reason with
  // the file's name in place of "error".
  EXPECT_TRUE(
      ends_with(r.out,
                "\nerror: not in load format: the file ends inside the check word of the record at "
                "file offset 0\n"))
      << r.out;
  EXPECT_EQ(r.err,
            "QZTBLTXT: QZPATABL.LD4: not in load format: the file ends inside the check word of "
            "the record "
            "at file offset 0\n");
}

TEST(Print, WhatTheTextDoesNotShowIsNoted) {
  TempDir dir;
  Bytes image = table_image_bytes(kTable);
  // The same image as an ordinary file, but with zero check words.
  dir.write("QZPATABL.LD4", encode_load_file(image.data(), static_cast<std::uint16_t>(image.size()),
                                             0, 0, 0, CheckWords::kZero));
  RunResult r = run(dir, {"QZPATABL.LD4"});
  EXPECT_EQ(r.status, 0);
  // The expected text is that of the ordinary file made from the same image. The two texts being
  // equal is why a note is needed: assembling the text would not give these bytes back. A note is
  // no failure, so the status stays 0.
  EXPECT_EQ(r.out, text_of(load_file(image), table_kind::kApplication));
  EXPECT_EQ(r.err,
            "QZTBLTXT: QZPATABL.LD4: note: the file's records are not as the tools write them; "
            "assembling its text gives the tools' form\n");
}

TEST(Print, AFileThatCannotBeRead) {
  TempDir dir;
  dir.mkdir("QZSYS");
  RunResult missing = run(dir, {"QZXXTABL.LD4"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "QZTBLTXT: cannot open QZXXTABL.LD4: No such file or directory\n");
  // On a POSIX host opening a directory for reading succeeds, so this case does not end in the
  // "cannot open" message above and has a message of its own.
  RunResult directory = run(dir, {"QZSYS"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, "QZTBLTXT: QZSYS is a directory\n");
}

TEST(Assemble, WritesTheFileTheTextDescribes) {
  TempDir dir;
  Bytes file = table_file_bytes(kTable, true, 9);
  // The text is printed from the very file that the run has to produce, so equal bytes at the end
  // prove the round trip from file to text and back.
  dir.write_text("table.txt", text_of(file, table_kind::kApplication));
  RunResult r = run(dir, {"/A", "table.txt", "QZPATABL.LD4"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Joining both streams checks in one step that a successful run is silent on each.
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(dir.read("QZPATABL.LD4"), file);
  EXPECT_EQ(dir.snapshot().size(), 2u);  // no temporary file left behind
}

// The link lies in a directory of the user's that holds no table of tables; in a
// product directory a link that leads out of it is refused (the attack tests).
TEST(Assemble, ReplacesAFileKeepingItsModeAndALinkToIt) {
  TempDir dir;
  Bytes file = table_of_tables_file({"PA", "CD"});
  dir.write_text("tot.txt", text_of(file, table_kind::kTableOfTables));
  dir.write("real/QZTABTAB.LD4", table_of_tables_file({"PA"}));
  dir.chmod("real/QZTABTAB.LD4", 0640);
  ASSERT_EQ(symlink(dir.at("real/QZTABTAB.LD4").c_str(), dir.at("TABLES.LNK").c_str()), 0);
  RunResult r = run(dir, {"/A", "/T", "tot.txt", "TABLES.LNK"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("real/QZTABTAB.LD4"), file);
  EXPECT_TRUE(dir.exists("real/.qzlock")) << "the directory written into was not locked";
  struct stat st;
  ASSERT_EQ(lstat(dir.at("TABLES.LNK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dir.at("real/QZTABTAB.LD4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Assemble, TextThatCannotBeAssembledLeavesTheFileAlone) {
  TempDir dir;
  Bytes old = table_file_bytes(kTable);
  dir.write("QZPATABL.LD4", old);
  // The first field is numbered 2 on the third line, hence the "bad.txt:3" and "expected field 1"
  // in the message.
  dir.write_text("bad.txt",
                 "name \"PAYROLL\"\nfile 1\n  field 2 block 1\nend files 1 fields 1 blocks 0\n");
  RunResult r = run(dir, {"/A", "bad.txt", "QZPATABL.LD4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "QZTBLTXT: bad.txt:3: expected field 1 (fields are numbered in order from 1), found field 2; "
      "QZPATABL.LD4 not written\n");
  EXPECT_EQ(dir.read("QZPATABL.LD4"), old);
  // The same text with a target that does not exist yet: a refused run must not create it, not
  // even empty.
  RunResult fresh = run(dir, {"/A", "bad.txt", "QZNEWTAB.LD4"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_FALSE(dir.exists("QZNEWTAB.LD4"));
  EXPECT_EQ(dir.snapshot().size(), 2u);
}

TEST(Assemble, RefusesWhatItMustNotWrite) {
  TempDir dir;
  Bytes old = table_file_bytes(kTable);
  dir.write_text("table.txt", text_of(old, table_kind::kApplication));
  dir.write("QZRO.LD4", old);
  dir.chmod("QZRO.LD4", 0444);
  dir.mkdir("QZDIR");
  // A product directory whose lock cannot be taken: its lock file is a directory.
  dir.write("P/QZTABTAB.LD4", table_of_tables_file({"PY"}));
  dir.mkdir("P/.qzlock");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/A", "table.txt", "QZRO.LD4"}, "QZTBLTXT: QZRO.LD4 is read-only; not written; chmod u+w QZRO.LD4\n"},
      {{"/A", "table.txt", "QZDIR"}, "QZTBLTXT: QZDIR is not a regular file; not written\n"},
      {{"/A", "table.txt", "NODIR/QZ.LD4"},
       "QZTBLTXT: cannot write NODIR/QZ.LD4; nothing was changed\n"},
      {{"/A", "/T", "table.txt", "QZAPP.LD4"},
       "QZTBLTXT: table.txt:2: expected kind table-of-tables, as the switch asks, found "
       "application-table; "
       "QZAPP.LD4 not written\n"},
      {{"/A", "missing.txt", "QZAPP.LD4"},
       "QZTBLTXT: cannot open missing.txt: No such file or directory\n"},
      {{"/A", "table.txt", "P/QZPYTABL.LD4"},
       "Cannot lock " + std::filesystem::canonical(dir.at("P")).string() + "/.qzlock: " +
           std::strerror(EISDIR) +
           "\nQZTBLTXT: P/QZPYTABL.LD4 not written: its directory cannot be locked\n"},
  };
  for (const auto& [args, err] : cases) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
  }
  EXPECT_EQ(dir.read("QZRO.LD4"), old);
  EXPECT_FALSE(dir.exists("QZAPP.LD4"));
  EXPECT_FALSE(dir.exists("P/QZPYTABL.LD4"));
}

// ---- Nothing is written from a text cut short or a table the tools would refuse ---

// The number of a text's last line (1 for an empty text).
int last_line(const std::string& text) {
  // "a\nb\n" has two newlines and ends with one, so its last line is 2; "a\nb" has one newline and
  // an unfinished line after it, which gives 1 + 1 = 2 as well.
  int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return text.empty() || text.back() == '\n' ? std::max(n, 1) : n + 1;
}

// Cut at the start and in the middle of every line, a printed text is refused, /F or
// not, with the line where it stops; the file keeps its bytes.
TEST(Assemble, ATextCutAtAnyLineIsRefusedNamingWhereItStops) {
  struct {
    const char* target;
    // The bytes the target holds at first, and those that the uncut text assembles to.
    Bytes before, now;
  } cases[] = {
      {"QZPATABL.LD4", table_file_bytes(kTable), table_file_bytes(kTable, true, 9)},
      {"QZTABTAB.LD4", table_of_tables_file({"PA"}), table_of_tables_file({"PA", "  ", "CD"})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string text = text_of(c.now, kind_for_name(c.target));
    // The offset at which the end line starts: rfind finds the newline before it, and 1 steps over
    // that.
    const std::size_t end_line = text.rfind("\nend ") + 1;
    std::vector<std::size_t> cuts;
    // The loop relies on the text ending in a newline. Without one, find would return npos, npos +
    // 1 is 0, and the walk would start again from the first line.
    for (std::size_t from = 0; from + 1 < text.size(); from = text.find('\n', from) + 1) {
      std::size_t to = text.find('\n', from);
      cuts.push_back(from);
      // A line of 10 characters at offset 20 has its newline at 30 and gives the cuts 20 and 25.
      // For a line of one character the middle would be its start again, and an empty line has no
      // middle, so both get one cut.
      if (to - from > 1) cuts.push_back(from + (to - from) / 2);
    }
    // Written once for all cuts: each run is expected to leave it alone, so the next one starts
    // from the same bytes.
    dir.write(c.target, c.before);
    for (std::size_t cut : cuts) {
      std::string piece = text.substr(0, cut);
      dir.write_text("cut.txt", piece);
      for (bool force : {false, true}) {
        std::vector<std::string> args = {"/A", "cut.txt", c.target};
        // The switch goes in right after /A, which gives /A /F cut.txt and the target.
        if (force) args.insert(args.begin() + 1, "/F");
        RunResult r = run(dir, args);
        SCOPED_TRACE(std::string(c.target) + (force ? " /F" : "") + ", cut after byte " +
                     std::to_string(cut) + ":\n" + piece);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("QZTBLTXT: cut.txt:" + std::to_string(last_line(piece)) + ": ", 0),
                  0u)
            << r.err;
        EXPECT_TRUE(ends_with(r.err, std::string("; ") + c.target + " not written\n")) << r.err;
        // Only a text that stops before its end line must be reported as cut short or lacking
        // something. From end_line on, where the end line is missing or partial, just the line
        // number and the closing words are checked.
        if (cut < end_line) {
          EXPECT_TRUE(r.err.find("it may have been cut short") != std::string::npos ||
                      r.err.find("found none") != std::string::npos)
              << r.err;
        }
        EXPECT_EQ(dir.read(c.target), c.before);
      }
    }
    EXPECT_EQ(dir.snapshot().size(), 2u);  // the cut text and the table: nothing else
    // The whole text is accepted in the same directory, which shows that the cuts alone caused the
    // refusals above.
    dir.write_text("cut.txt", text);
    EXPECT_EQ(run(dir, {"/A", "cut.txt", c.target}).status, 0);
    EXPECT_EQ(dir.read(c.target), c.now);
  }
}

TEST(Assemble, AnEndLineThatDoesNotCountWhatTheTextListsIsRefusedEvenWithF) {
  TempDir dir;
  Bytes old = table_file_bytes(kTable);
  dir.write("QZPATABL.LD4", old);
  std::string text = text_of(table_file_bytes(kTable, true, 9), table_kind::kApplication);
  std::size_t at = text.rfind("blocks 2 members");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 8, "blocks 3");
  dir.write_text("table.txt", text);
  const std::vector<std::string> runs[] = {{"/A", "table.txt", "QZPATABL.LD4"},
                                           {"/A", "/F", "table.txt", "QZPATABL.LD4"}};
  for (const auto& args : runs) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "QZTBLTXT: table.txt:" + std::to_string(last_line(text)) +
                         ": expected 3 blocks, as the end line counts, found 2: lines may be "
                         "missing, or the end line was not changed with the text; QZPATABL.LD4 "
                         "not written\n");
  }
  EXPECT_EQ(dir.read("QZPATABL.LD4"), old);
}

TEST(Assemble, ATableTheToolsWouldRefuseIsWrittenOnlyWithF) {
  TempDir dir;
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    bool tot = c.kind == table_kind::kTableOfTables;
    // The tool reads the kind from the target's name, so each case needs the name that fits its
    // kind.
    std::string target = tot ? "QZTABTAB.LD4" : "QZPATABL.LD4";
    Bytes old = tot ? table_of_tables_file({"PA"}) : table_file_bytes(kTable);
    // The previous case ended with a forced write, so the target gets its old bytes back before
    // each case.
    dir.write(target, old);
    dir.write_text("wrong.txt", c.text);
    std::string why = "QZTBLTXT: wrong.txt:" + std::to_string(c.line) + ": " + c.refusal + "\n";
    RunResult r = run(dir, {"/A", "wrong.txt", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, why + "QZTBLTXT: " + target + " not written; /F writes it all the same\n");
    EXPECT_EQ(dir.read(target), old);
    RunResult forced = run(dir, {"/A", "/f", "wrong.txt", target});
    // /F turns the refusal into a warning: the same reason is printed, but the file is written and
    // the status is 0.
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, why + "QZTBLTXT: " + target + " written all the same, as /F asks\n");
    // The assembler returns the bytes of a refused table along with the refusal, and a forced run
    // has to write exactly those.
    EXPECT_EQ(dir.read(target), assemble_table_text(c.text, c.kind).file);
  }
}

// Written all the same, but its lines on standard error could not be written: the run
// does not pass for one that said what it did.
TEST(Assemble, MessagesThatCouldNotBeWrittenFailTheRun) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to write to";
  TempDir dir;
  const RefusalCase& c = refusal_cases().front();
  std::string target = c.kind == table_kind::kTableOfTables ? "QZTABTAB.LD4" : "QZPATABL.LD4";
  dir.write_text("wrong.txt", c.text);
  pid_t pid = spawn_program(QZTBLTXT_PATH, {"/A", "/F", "wrong.txt", target}, dir.path(), {}, -1,
                            full);
  ::close(full);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(dir.read(target), assemble_table_text(c.text, c.kind).file);
}

// A copy of the table of tables that QZTBLDEL wrote is its form, not a fault: it
// prints without a note, its text says so, and assembles back to the same bytes.
TEST(Assemble, ACopyQZTBLDELWroteRoundTrips) {
  // The three sources hold the same image and differ only in how the file ends.
  const std::pair<bool, std::uint16_t> ends[] = {{true, 7}, {true, 0}, {false, 0}};
  for (const auto& [has_end, end_value] : ends) {
    SCOPED_TRACE("end value " + std::to_string(end_value));
    TempDir dir;
    Bytes source = load_file(table_of_tables_image({"PA", "CD", "GL"}), 0x0100, has_end, end_value);
    dir.write("QZTABTAB.BAK", source);
    RunResult del = run_program(QZTBLDEL_PATH, {"CD", "BAK"}, dir.path(),
                                {{"QZ_DRIVE_C", dir.path()}});
    ASSERT_EQ(del.status, 0) << del.out;
    Bytes copy = dir.read("QZTABTAB.BAK");
    // If QZTBLDEL had left the file as it was, the rest would only round-trip the source and prove
    // nothing about its output.
    ASSERT_NE(copy, source);
    RunResult printed = run(dir, {"QZTABTAB.BAK"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.err, "");
    EXPECT_NE(printed.out.find("\ncheck-words zero"), std::string::npos) << printed.out;
    // CD was the second of the three prefixes, so deleting it frees slot 2.
    EXPECT_NE(printed.out.find("\nslot 2   free"), std::string::npos) << printed.out;
    dir.write_text("copy.txt", printed.out);
    // The new extension keeps the name that marks a table of tables, and the copy stays untouched
    // for the comparison.
    RunResult assembled = run(dir, {"/A", "copy.txt", "QZTABTAB.NEW"});
    EXPECT_EQ(assembled.status, 0) << assembled.err;
    EXPECT_EQ(dir.read("QZTABTAB.NEW"), copy);
  }
}

// Every host call on the way from the text to the written file fails in turn: the run
// either fails and leaves the file as it was, or has written it; never a mix, and no
// temporary file is left.
TEST(Assemble, AFailingHostCallLeavesTheFileAsItWas) {
  TempDir dir;
  Bytes old = table_file_bytes(kTable);
  Bytes now = table_file_bytes(kTable, true, 1);
  dir.write_text("table.txt", text_of(now, table_kind::kApplication));
  std::string text = dir.at("table.txt"), file = dir.at("QZPATABL.LD4");
  for (std::size_t n = 1;; ++n) {
    dir.write("QZPATABL.LD4", old);
    FaultEnv env;
    env.fail_at(n);
    char* argv[] = {const_cast<char*>("QZTBLTXT"), const_cast<char*>("/A"), text.data(),
                    file.data(), nullptr};
    Captured err;
    int status = text_main(4, argv, env, standard_stream(1), err.stream());
    SCOPED_TRACE("failing call " + std::to_string(n));
    // Once the new file is renamed into place, a failing directory sync cannot undo it.
    EXPECT_EQ(dir.read("QZPATABL.LD4"), status == 0 ? now : old);
    EXPECT_EQ(dir.snapshot().size(), 2u);
    if (!env.failed()) {
      EXPECT_EQ(status, 0);
      break;
    }
  }
}

TEST(Assemble, ShortWritesStillWriteTheWholeFile) {
  TempDir dir;
  Bytes now = table_file_bytes(kTable, true, 1);
  dir.write_text("table.txt", text_of(now, table_kind::kApplication));
  std::string text = dir.at("table.txt"), file = dir.at("QZPATABL.LD4");
  FaultEnv env;
  env.short_writes(7);
  char* argv[] = {const_cast<char*>("QZTBLTXT"), const_cast<char*>("/A"), text.data(), file.data(),
                  nullptr};
  EXPECT_EQ(text_main(4, argv, env, standard_stream(1), standard_stream(2)), 0);
  EXPECT_EQ(dir.read("QZPATABL.LD4"), now);
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// /A takes the lock of the directory it writes into when that directory holds a table
// of tables under a DOS name (a product directory, or the directory of a copy), and
// leaves every other directory as it was.
TEST(Assemble, LocksOnlyADirectoryThatHoldsATableOfTables) {
  struct {
    const char* beside;  // a file in the directory written into
    bool locked;
  } cases[] = {{"QZTABTAB.LD4", true},
               {"qztabtab.cpy", true},
               {"QZTABTAB", true},
               {"QZTABTAB.LD4.txt", false},
               {"OTHER.LD4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beside);
    TempDir dir;
    dir.write_text("T.TXT", text_of(table_file_bytes(kTable), table_kind::kApplication));
    // The neighbouring file is empty, so only its name can decide about the lock. Case and
    // extension do not matter, but QZTABTAB.LD4.txt has two dots and is no DOS name.
    dir.write_text(std::string("D/") + c.beside, "");
    RunResult r = run(dir, {"/A", "T.TXT", "D/QZPYTABL.LD4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The lock file stays behind after the run, so its presence tells whether the directory was
    // locked.
    EXPECT_EQ(::access(dir.at("D/.qzlock").c_str(), F_OK) == 0, c.locked);
    EXPECT_EQ(dir.read("D/QZPYTABL.LD4"), table_file_bytes(kTable));
  }
}

}  // namespace
}  // namespace qz::test
