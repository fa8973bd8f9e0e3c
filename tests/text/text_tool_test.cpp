// QZTBLTXT end to end: the built program on files in a temporary directory, and its
// writer under failing host calls.
#include "text/text_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "lib/platform/fault_env.h"
#include "tests/support/capture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"
#include "tests/text/text_checks.h"

namespace qz::test {
namespace {

const TableSpec kTable{
    "PAYROLL", 2, {{Field(1), Field(0)}}, {Block{{2, 1, 1}, {3, 4, 1}}, Ref(3, 1)}};

RunResult run(const TempDir& dir, const std::vector<std::string>& args) {
  return run_program(QZTBLTXT_PATH, args, dir.path());
}

std::string text_of(const Bytes& file, table_kind kind) {
  return print_table_text(file, kind).text;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(Usage, WithoutValidArgumentsTheToolSaysHowToCallIt) {
  const std::vector<std::string> cases[] = {
      {},
      {"A.LD4", "B.LD4"},
      {"/A", "T.TXT"},
      {"/A", "T.TXT", "A.LD4", "B.LD4"},
      {"/A", "/a", "T.TXT", "A.LD4"},
      {"/T", "/P", "A.LD4"},
      {"/T", "/t", "A.LD4"},
      {""},
  };
  TempDir dir;
  for (const auto& args : cases) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage: QZTBLTXT", 0), 0u) << r.err;
  }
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
  dir.write("qztabtab.bak", tot);
  dir.write("QZPATABL.LD4", app);
  dir.write("SAVED/QZTABTAB.LD4", app);
  struct {
    std::vector<std::string> args;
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
    EXPECT_EQ(r.out, text_of(c.file, c.kind)) << c.args.back();
  }
}

TEST(Print, AMalformedFileEndsWithWhatIsWrongAndFails) {
  TempDir dir;
  Bytes file = table_file_bytes(kTable);
  file.pop_back();
  dir.write("QZPATABL.LD4", file);
  RunResult r = run(dir, {"QZPATABL.LD4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, text_of(file, table_kind::kApplication));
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
  dir.write("QZPATABL.LD4", encode_load_file(image.data(), static_cast<std::uint16_t>(image.size()),
                                             0, 0, 0, CheckWords::kZero));
  RunResult r = run(dir, {"QZPATABL.LD4"});
  EXPECT_EQ(r.status, 0);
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
  RunResult directory = run(dir, {"QZSYS"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.err, "QZTBLTXT: QZSYS is a directory\n");
}

TEST(Assemble, WritesTheFileTheTextDescribes) {
  TempDir dir;
  Bytes file = table_file_bytes(kTable, true, 9);
  dir.write_text("table.txt", text_of(file, table_kind::kApplication));
  RunResult r = run(dir, {"/A", "table.txt", "QZPATABL.LD4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(dir.read("QZPATABL.LD4"), file);
  EXPECT_EQ(dir.snapshot().size(), 2u);  // no temporary file left behind
}

TEST(Assemble, ReplacesAFileKeepingItsModeAndALinkToIt) {
  TempDir dir;
  Bytes file = table_of_tables_file({"PA", "CD"});
  dir.write_text("tot.txt", text_of(file, table_kind::kTableOfTables));
  dir.write("real/QZTABTAB.LD4", table_of_tables_file({"PA"}));
  dir.chmod("real/QZTABTAB.LD4", 0640);
  ASSERT_EQ(symlink(dir.at("real/QZTABTAB.LD4").c_str(), dir.at("QZTABTAB.LD4").c_str()), 0);
  RunResult r = run(dir, {"/A", "tot.txt", "QZTABTAB.LD4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("real/QZTABTAB.LD4"), file);
  struct stat st;
  ASSERT_EQ(lstat(dir.at("QZTABTAB.LD4").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dir.at("real/QZTABTAB.LD4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Assemble, TextThatCannotBeAssembledLeavesTheFileAlone) {
  TempDir dir;
  Bytes old = table_file_bytes(kTable);
  dir.write("QZPATABL.LD4", old);
  dir.write_text("bad.txt",
                 "name \"PAYROLL\"\nfile 1\n  field 2 block 1\nend files 1 fields 1 blocks 0\n");
  RunResult r = run(dir, {"/A", "bad.txt", "QZPATABL.LD4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "QZTBLTXT: bad.txt:3: expected field 1 (fields are numbered in order from 1), found field 2; "
      "QZPATABL.LD4 not written\n");
  EXPECT_EQ(dir.read("QZPATABL.LD4"), old);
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
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/A", "table.txt", "QZRO.LD4"}, "QZTBLTXT: QZRO.LD4 is read-only; not written\n"},
      {{"/A", "table.txt", "QZDIR"}, "QZTBLTXT: QZDIR is not a regular file; not written\n"},
      {{"/A", "table.txt", "NODIR/QZ.LD4"},
       "QZTBLTXT: cannot write NODIR/QZ.LD4; nothing was changed\n"},
      {{"/A", "/T", "table.txt", "QZAPP.LD4"},
       "QZTBLTXT: table.txt:2: expected kind table-of-tables, as the switch asks, found "
       "application-table; "
       "QZAPP.LD4 not written\n"},
      {{"/A", "missing.txt", "QZAPP.LD4"},
       "QZTBLTXT: cannot open missing.txt: No such file or directory\n"},
  };
  for (const auto& [args, err] : cases) {
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
  }
  EXPECT_EQ(dir.read("QZRO.LD4"), old);
  EXPECT_FALSE(dir.exists("QZAPP.LD4"));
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
    int status = text_main(4, argv, env, stdout, err.stream());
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
  EXPECT_EQ(text_main(4, argv, env, stdout, stderr), 0);
  EXPECT_EQ(dir.read("QZPATABL.LD4"), now);
}

}  // namespace
}  // namespace qz::test
