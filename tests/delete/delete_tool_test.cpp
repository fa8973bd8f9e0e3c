// QZTBLDEL end to end: the built program on temporary product directories, checked by
// its exact output, its exit status and every byte it leaves on the disk.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/delete/delete_product.h"
#include "tests/support/host_fixture.h"

namespace qz::test {
namespace {

// Drives whole runs of the delete tool through the DeleteProduct fixture and compares directory
// snapshots. A test lays out WORK and the installed table, takes a snapshot, edits that map into
// the state the run should leave, runs the tool and compares the two. Runs that free a slot go
// through FreesTheSlot, DriveSwitch and NamesFileFate, and runs that must fail go through
// expect_refused, which takes its own snapshot. Setup therefore has to be finished before the
// snapshot, or the tool is blamed for the test's own writes.
const char kUsage[] = "Usage: QZTBLDEL xx yyy /Dd\n";

// A load file is a plain sequence of records, so joining encoded files gives another load file.
// The order matters to the cases that use this: a later record is read after an earlier one, and
// the last end record decides the end value.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Takes the half-open range [from, to), so part(b, 16, 18) is the two bytes 16 and 17. The caller
// must keep from <= to <= b.size(), since nothing here checks it.
Bytes part(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// 17 slots cut to 100 bytes: slot 16 holds BB, bytes 96 and 97 hold QQ.
Bytes short_image() {
  // A slot is 6 bytes, so 17 slots make 102 bytes and the cut takes the last two. Slot 17 starts
  // at byte 96 and keeps its prefix but is no longer whole: BB in slot 16 can be freed, while QQ
  // must count as not found.
  std::vector<std::string> p(17, "AA");
  p[15] = "BB";
  p[16] = "QQ";
  return part(table_of_tables_image(p), 0, 100);
}

Bytes short_image_freed() {
  Bytes b = short_image();
  // Slot 16 starts at 6 * 15 = 90. The prefix is blanked by hand because freed_image builds only
  // whole slots and could not give the 100-byte image.
  b[90] = ' ';
  b[91] = ' ';
  return b;
}

// bb_at counts from 1, as slots do, and must lie in 1..count; 0 would index far outside the
// vector. The other slots hold AA, so BB can be found only at the place asked for.
std::vector<std::string> slots_with(std::size_t count, std::size_t bb_at) {
  std::vector<std::string> p(count, "AA");
  p[bb_at - 1] = "BB";
  return p;
}

// Six slots; the source stores slots 1-2 at 0x0200 and slots 5-6 at 0x0218, so that
// slots 3 and 4 are a gap.
const std::vector<std::string> kSix = {"AA", "BB", "CC", "DD", "EE", "FF"};
Bytes gapped_source() {
  Bytes image = table_of_tables_image(kSix);
  // The second address follows from the first: slot 5 starts at image byte 24, and 0x0200 + 24 =
  // 0x0218. Bytes 12 to 23 are in neither record.
  return cat({load_file(part(image, 0, 12), 0x0200), load_file(part(image, 24, 36), 0x0218)});
}
Bytes gapped_copy() {
  Bytes image = freed_image(kSix, 2);
  // No record supplies these 12 bytes, so the whole of slots 3 and 4 becomes spaces, not just
  // their prefixes. The copy is then written as one continuous image from 0x0200, without the gap.
  std::fill(image.begin() + 12, image.begin() + 24, ' ');
  return copy_of(image, 0x0200);
}

std::string names_file_for(const std::string& copy) {
  // The stem QZTABTAB is 8 characters, so substr(8) keeps the dot and extension: QZTABTAB.C gives
  // QZAPNAME.C, and a bare QZTABTAB gives QZAPNAME. The names file follows the copy's case, judged
  // by its first letter. A copy name shorter than 8 characters would make substr throw.
  return (copy[0] == 'q' ? "qzapname" : "QZAPNAME") + copy.substr(8);
}

// A run that frees a slot: the copy in WORK gets exactly `after`, the names file
// beside it goes, nothing else changes, and nothing is printed.
struct Freed {
  const char* name;
  std::vector<std::string> args;
  // This is the name as it stands on the disk, not as typed: the arguments bb cpy belong to
  // QZTABTAB.CPY, yet a copy already spelled qztabtab.cpy keeps that spelling.
  std::string copy;             // the copy's name in WORK
  std::optional<Bytes> before;  // the copy before the run; none: it is made from the installed table
  Bytes after;
};

class FreesTheSlot : public DeleteProduct, public ::testing::WithParamInterface<Freed> {};

TEST_P(FreesTheSlot, WritesExactlyTheCopy) {
  const Freed& c = GetParam();
  if (c.before) t_.write("WORK/" + c.copy, *c.before);
  // Written even when there is no copy yet, so every case also shows that the names file is
  // removed; the erase below relies on it being in the snapshot.
  t_.write_text("WORK/" + names_file_for(c.copy), "names\n");
  auto expected = t_.snapshot();
  expected["WORK/" + c.copy] = c.after;
  expected.erase("WORK/" + names_file_for(c.copy));

  RunResult r = run(c.args);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t_.snapshot(), expected);
}

// The cases fix these rules: arguments are raised to upper case, only the first matching slot is
// freed, and a drive switch has no effect once the copy exists. A later end record replaces an
// earlier one, so 0x1111 followed by 0 leaves no end record, while 0 followed by 0x2222 leaves
// 0x2222. In longer_copy_cut the same 18-byte record stands twice with an end record behind it,
// and the result is a single 18-byte record, so old bytes must not survive past the new end.
INSTANTIATE_TEST_SUITE_P(
    Delete, FreesTheSlot,
    ::testing::Values(
        Freed{"copy_exists", {"BB", "CPY"}, "QZTABTAB.CPY", tables({"AA", "BB", "CC"}),
              copy_of(freed_image({"AA", "BB", "CC"}, 2))},
        Freed{"copy_missing_installed_read", {"BB", "CPY"}, "QZTABTAB.CPY", std::nullopt,
              installed_copy()},
        Freed{"lower_case_arguments", {"bb", "cpy"}, "QZTABTAB.CPY", tables({"AA", "BB"}),
              copy_of(freed_image({"AA", "BB"}, 2))},
        Freed{"lower_case_arguments_installed_read", {"bb", "cpy"}, "QZTABTAB.CPY",
              std::nullopt, installed_copy()},
        Freed{"copy_spelled_in_lower_case", {"BB", "CPY"}, "qztabtab.cpy", tables({"BB"}),
              copy_of(freed_image({"BB"}, 1))},
        Freed{"empty_extension", {"BB", ""}, "QZTABTAB", tables({"AA", "BB"}),
              copy_of(freed_image({"AA", "BB"}, 2))},
        Freed{"empty_extension_installed_read", {"BB", ""}, "QZTABTAB", std::nullopt,
              installed_copy()},
        Freed{"one_letter_extension", {"BB", "c"}, "QZTABTAB.C", std::nullopt, installed_copy()},
        Freed{"installed_extension_elsewhere", {"BB", "LD4"}, "QZTABTAB.LD4", std::nullopt,
              installed_copy()},
        Freed{"dos_punctuation", {"$#", "!~"}, "QZTABTAB.!~", tables({"AA", "$#"}),
              copy_of(freed_image({"AA", "$#"}, 2))},
        Freed{"high_bytes", {"\xC9\xE9", "\xE0"}, "QZTABTAB.\xE0", tables({"\xC9\xE9"}),
              copy_of(freed_image({"\xC9\xE9"}, 1))},
        Freed{"drive_ignored_when_copy_exists", {"BB", "CPY", "/DQ"}, "QZTABTAB.CPY",
              tables({"BB"}), copy_of(freed_image({"BB"}, 1))},
        Freed{"bare_drive_ignored_when_copy_exists", {"BB", "CPY", "/D"}, "QZTABTAB.CPY",
              tables({"BB"}), copy_of(freed_image({"BB"}, 1))},
        Freed{"only_the_first_of_two", {"BB", "CPY"}, "QZTABTAB.CPY",
              tables({"BB", "AA", "BB"}), copy_of(freed_image({"BB", "AA", "BB"}, 1))},
        Freed{"slot_31", {"BB", "CPY"}, "QZTABTAB.CPY", tables(slots_with(31, 31)),
              copy_of(freed_image(slots_with(31, 31), 31))},
        Freed{"beyond_slot_31", {"BB", "CPY"}, "QZTABTAB.CPY", tables(slots_with(33, 33)),
              copy_of(freed_image(slots_with(33, 33), 33))},
        Freed{"short_source_slot_16", {"BB", "CPY"}, "QZTABTAB.CPY", load_file(short_image()),
              copy_of(short_image_freed())},
        Freed{"source_of_two_records", {"BB", "CPY"}, "QZTABTAB.CPY",
              tables(slots_with(333, 300), 0x0040),
              copy_of(freed_image(slots_with(333, 300), 300), 0x0040)},
        Freed{"gaps_become_spaces", {"BB", "CPY"}, "QZTABTAB.CPY", gapped_source(),
              gapped_copy()},
        Freed{"end_value_kept", {"BB", "CPY"}, "QZTABTAB.CPY",
              tables({"BB"}, 0x0100, true, 0x1234),
              copy_of(freed_image({"BB"}, 1), 0x0100, 0x1234)},
        Freed{"zero_end_value_dropped", {"BB", "CPY"}, "QZTABTAB.CPY",
              tables({"BB"}, 0x0100, true, 0), copy_of(freed_image({"BB"}, 1), 0x0100)},
        Freed{"last_end_record_zero", {"BB", "CPY"}, "QZTABTAB.CPY",
              cat({tables({"BB"}, 0, true, 0x1111), load_file({}, 0, true, 0)}),
              copy_of(freed_image({"BB"}, 1))},
        Freed{"last_end_record_non_zero", {"BB", "CPY"}, "QZTABTAB.CPY",
              cat({load_file({}, 0, true, 0), tables({"BB"}, 0, true, 0x2222)}),
              copy_of(freed_image({"BB"}, 1), 0, 0x2222)},
        Freed{"longer_copy_cut", {"BB", "CPY"}, "QZTABTAB.CPY",
              cat({tables({"AA", "BB"}), tables({"AA", "BB"}), load_file({}, 0, true, 0)}),
              copy_of(freed_image({"AA", "BB"}, 2))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteProduct, CopyEndsWithTheEndRecordAndZeroCheckWords) {
  t_.write("WORK/QZTABTAB.CPY", tables({"AA", "BB"}, 0x0100, true, 0x1234));
  ASSERT_EQ(run({"BB", "CPY"}).status, 0);
  Bytes copy = t_.read("WORK/QZTABTAB.CPY");
  // A record is a length word, an address word, the data and a check word, which is 6 bytes around
  // the data. Two slots give 6 + 12, and the end record, having no data, adds 6 more. The size is
  // asserted first because the part calls below would read past a shorter copy.
  ASSERT_EQ(copy.size(), 6u + 12 + 6);
  // Words are stored low byte first: length 12 is 12, 0 and base 0x0100 is 0x00, 0x01. In the end
  // record the length is 0 and the address word carries the end value, 0x1234 as 0x34, 0x12.
  EXPECT_EQ(part(copy, 0, 4), (Bytes{12, 0, 0x00, 0x01}));
  EXPECT_EQ(part(copy, 16, 18), (Bytes{0, 0}));
  EXPECT_EQ(part(copy, 18, 24), (Bytes{0x00, 0x00, 0x34, 0x12, 0x00, 0x00}));
}

TEST_F(DeleteProduct, CopyKeepsItsPermissionBits) {
  t_.write("WORK/QZTABTAB.CPY", tables({"AA", "BB"}));
  // Mode 0604 is unlike what a new file gets under the common umask 022, which is 0644. The copy
  // is replaced by renaming a temporary file over it, so the old bits survive only if the tool
  // carries them over.
  t_.chmod("WORK/QZTABTAB.CPY", 0604);
  ASSERT_EQ(run({"BB", "CPY"}).status, 0);
  EXPECT_EQ(mode_of(t_.at("WORK/QZTABTAB.CPY")), 0604u);
}

TEST_F(DeleteProduct, NewCopyIsReadWriteLessTheUmask) {
  // A new file asks for 0666, and 0666 less 027 is 0640. The mask has to be set before the run,
  // because the child process takes it at its start.
  UmaskGuard mask(027);  // the tool inherits it
  ASSERT_EQ(run({"BB", "CPY"}).status, 0);
  EXPECT_EQ(mode_of(t_.at("WORK/QZTABTAB.CPY")), 0640u);
}

// Run inside QZSYS with extension LD4, the tool finds the installed table under the copy's own
// name, so source and target are one file. It is then rewritten in place like any other copy: its
// names file QZAPNAME.LD4 goes and its mode stays.
TEST_F(DeleteProduct, CopyThatIsTheInstalledTableItself) {
  t_.chmod("QZSYS/QZTABTAB.LD4", 0640);
  t_.write("WORK/QZTABTAB.LD4", tables({"BB"}));  // another directory's copy stays
  auto expected = t_.snapshot();
  expected["QZSYS/QZTABTAB.LD4"] = installed_copy();
  expected.erase("QZSYS/QZAPNAME.LD4");
  RunResult r = run({"BB", "LD4"}, "QZSYS");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t_.snapshot(), expected);
  EXPECT_EQ(mode_of(t_.at("QZSYS/QZTABTAB.LD4")), 0640u);
}

// A run that fails: its exact output, status 1, and not a byte changed.
struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::optional<Bytes> copy;  // WORK/QZTABTAB.CPY; none: no copy
  std::string out;
  // Defaults to true, so a case names it only when the installed table must be absent as well.
  // With copy empty and installed true, the run falls back to the installed table.
  bool installed = true;      // the installed table of tables is there
};

class RefusedRun : public DeleteProduct, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedRun, ChangesNothing) {
  const Refused& c = GetParam();
  if (c.copy) t_.write("WORK/QZTABTAB.CPY", *c.copy);
  // Present in every refused run, so that a tool which removed the names file before it knew the
  // outcome would show up as a changed snapshot.
  t_.write_text("WORK/QZAPNAME.CPY", "names\n");
  // Has to happen before expect_refused takes its snapshot, or the missing table would count as a
  // change made by the tool.
  if (!c.installed) std::filesystem::remove(t_.at("QZSYS/QZTABTAB.LD4"));
  expect_refused(c.args, c.out);
}

Refused usage(const char* name, std::vector<std::string> args) {
  // The table really holds A/ and .. as prefixes. If the tool let such an argument through, it
  // would find the slot and rewrite the copy, so the refusal must come from checking the arguments
  // and not from a failed search.
  return {name, std::move(args), tables({"AA", "BB", "A/", ".."}), kUsage};
}

// Together the cases set the accepted form: two or three arguments, a prefix of exactly two
// characters, an extension of at most three, and a third argument that starts with /D. Blanks,
// control characters, path separators, dots, wildcards and other characters special to DOS are
// refused in either name, whereas the Delete suite shows $#, !~ and bytes above 0x7F accepted.
INSTANTIATE_TEST_SUITE_P(
    Usage, RefusedRun,
    ::testing::Values(usage("no_arguments", {}), usage("one_argument", {"BB"}),
                      usage("four_arguments", {"BB", "CPY", "/DC", "X"}),
                      usage("prefix_of_one", {"B", "CPY"}),
                      usage("prefix_of_three", {"BBB", "CPY"}),
                      usage("empty_prefix", {"", "CPY"}),
                      usage("extension_of_four", {"BB", "CPYX"}),
                      usage("third_not_a_switch", {"BB", "CPY", "DC"}),
                      usage("third_other_switch", {"BB", "CPY", "/XC"}),
                      usage("third_bare_slash", {"BB", "CPY", "/"}),
                      usage("third_empty", {"BB", "CPY", ""}),
                      usage("prefix_slash", {"A/", "CPY"}),
                      usage("prefix_backslash", {"A\\", "CPY"}),
                      usage("prefix_dots", {"..", "CPY"}),
                      usage("prefix_colon", {"C:", "CPY"}),
                      usage("prefix_wildcards", {"*?", "CPY"}),
                      usage("prefix_blank", {"A ", "CPY"}),
                      usage("prefix_control", {"A\x01", "CPY"}),
                      usage("prefix_plus", {"A+", "CPY"}),
                      usage("prefix_brackets", {"[]", "CPY"}),
                      usage("prefix_quote", {"A\"", "CPY"}),
                      usage("prefix_redirection", {"<>", "CPY"}),
                      usage("prefix_pipe", {"A|", "CPY"}),
                      usage("prefix_comma_semicolon", {",;", "CPY"}),
                      usage("prefix_equals", {"A=", "CPY"}),
                      usage("extension_dots", {"BB", ".."}),
                      usage("extension_parent", {"BB", "../"}),
                      usage("extension_slash", {"BB", "C/P"}),
                      usage("extension_backslash", {"BB", "\\X"}),
                      usage("extension_colon", {"BB", "C:"}),
                      usage("extension_blank", {"BB", "C P"}),
                      usage("extension_wildcard", {"BB", "C?"}),
                      usage("extension_tab", {"BB", "C\t"}),
                      usage("extension_delete", {"BB", "C\x7F"})),
    [](const auto& info) { return std::string(info.param.name); });

Bytes misplaced_bb() {
  Bytes image = table_of_tables_image({"AA", "CC"});
  // Bytes 2 and 3 lie inside slot 1, whose prefix is AA. A search over all bytes would find BB
  // here; one that looks only at multiples of 6 does not. The image is changed before it is
  // encoded, so its check words match.
  image[2] = 'B';
  image[3] = 'B';
  return load_file(image);
}

// The argument is raised to upper case but the slots are compared as stored, so a slot holding bb
// cannot be reached by either spelling. An empty file and one with only an end record are valid
// tables without slots, hence not found and not a format error. This message, unlike the others,
// ends without a newline.
INSTANTIATE_TEST_SUITE_P(
    NotFound, RefusedRun,
    ::testing::Values(
        Refused{"absent", {"BB", "CPY"}, tables({"AA", "CC"}), "Application BB not found"},
        Refused{"absent_from_installed", {"ZZ", "CPY"}, std::nullopt, "Application ZZ not found"},
        Refused{"slot_in_lower_case", {"BB", "CPY"}, tables({"aa", "bb"}),
                "Application BB not found"},
        Refused{"slot_and_argument_in_lower_case", {"bb", "cpy"}, tables({"bb"}),
                "Application BB not found"},
        Refused{"not_at_a_slot_start", {"BB", "CPY"}, misplaced_bb(), "Application BB not found"},
        Refused{"beyond_the_last_whole_slot", {"QQ", "CPY"}, load_file(short_image()),
                "Application QQ not found"},
        Refused{"empty_source", {"BB", "CPY"}, Bytes{}, "Application BB not found"},
        Refused{"only_an_end_record", {"BB", "CPY"}, load_file({}, 0, true, 5),
                "Application BB not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message gives the name in upper case and keeps the dot when the extension is empty. In the
// last four cases the table on drive C is still installed, so they show that a drive switch naming
// no usable drive does not fall back to C.
INSTANTIATE_TEST_SUITE_P(
    Missing, RefusedRun,
    ::testing::Values(
        Refused{"nowhere", {"BB", "CPY"}, std::nullopt, "Can't find file: QZTABTAB.CPY\n", false},
        Refused{"lower_case_extension", {"BB", "cpy"}, std::nullopt,
                "Can't find file: QZTABTAB.CPY\n", false},
        Refused{"empty_extension", {"BB", ""}, std::nullopt, "Can't find file: QZTABTAB.\n",
                false},
        Refused{"named_as_the_copy", {"BB", "LD4"}, std::nullopt,
                "Can't find file: QZTABTAB.LD4\n", false},
        Refused{"bare_drive", {"BB", "CPY", "/D"}, std::nullopt, "Can't find file: QZTABTAB.CPY\n"},
        Refused{"unset_drive", {"BB", "CPY", "/DQ"}, std::nullopt,
                "Can't find file: QZTABTAB.CPY\n"},
        Refused{"drive_not_a_letter", {"BB", "CPY", "/D1"}, std::nullopt,
                "Can't find file: QZTABTAB.CPY\n"},
        Refused{"drive_a_separator", {"BB", "CPY", "/D\\"}, std::nullopt,
                "Can't find file: QZTABTAB.CPY\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Drops the last n bytes; n must not exceed the size, or the unsigned subtraction wraps round and
// resize throws.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

// Each source holds BB, so a reader that overlooked the fault would free it and succeed. The sizes
// sit just past the limit: a 4-byte record at 16382 ends at 16386, and 2731 slots of 6 bytes are
// 16386 too. In wraps_past_FFFF the record is only 240 bytes above the base, but 0xFFF0 + 16 =
// 0x10000 does not fit in a 16-bit word.
INSTANTIATE_TEST_SUITE_P(
    BadSource, RefusedRun,
    ::testing::Values(
        Refused{"cut_inside_a_record", {"BB", "CPY"}, cut(tables({"AA", "BB"}), 1),
                "Table not in load format\n"},
        Refused{"stray_byte", {"BB", "CPY"}, cat({tables({"AA", "BB"}), Bytes{0}}),
                "Table not in load format\n"},
        Refused{"record_below_base", {"BB", "CPY"},
                cat({tables({"AA", "BB"}, 0x0200), load_file({'x'}, 0x01FF)}),
                "Table not in load format\n"},
        Refused{"beyond_the_image", {"BB", "CPY"},
                cat({tables({"AA", "BB"}), load_file(Bytes(4, 'x'), 16382)}),
                "Table not in load format\n"},
        Refused{"larger_than_the_image", {"BB", "CPY"},
                load_file(table_of_tables_image(slots_with(2731, 1))),
                "Table not in load format\n"},
        Refused{"wraps_past_FFFF", {"BB", "CPY"},
                cat({tables({"BB"}, 0xFF00), load_file(Bytes(16, 'x'), 0xFFF0)}),
                "Table not in load format\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeleteProduct, BadInstalledTableMakesNoCopy) {
  // Cutting 3 bytes damages only the 6-byte end record. The data record with BB is still whole, so
  // the tool must read the source to its end before it writes anything.
  t_.write("QZSYS/QZTABTAB.LD4", cut(installed_bytes(), 3));
  expect_refused({"BB", "CPY"}, "Table not in load format\n");
}

TEST_F(DeleteProduct, CopyThatIsADirectoryIsNotFound) {
  // The installed table holds BB, so a fallback to it would not give this message.
  t_.mkdir("WORK/QZTABTAB.CPY");
  // and the installed table is not tried
  expect_refused({"BB", "CPY"}, "Can't find file: QZTABTAB.CPY\n");
}

// Renaming a new file over the copy needs write permission on the directory only, so a read-only
// copy is protected just because the tool tests the copy itself. It does so before writing, which
// is why the message is not Write Failure.
TEST_F(DeleteProduct, ReadOnlyCopyCannotBeWritten) {
  t_.write("WORK/QZTABTAB.CPY", tables({"AA", "BB"}));
  t_.chmod("WORK/QZTABTAB.CPY", 0444);
  t_.write_text("WORK/QZAPNAME.CPY", "names\n");
  expect_refused({"BB", "CPY"}, "Can't open file for writing\n");
  EXPECT_EQ(mode_of(t_.at("WORK/QZTABTAB.CPY")), 0444u);
}

// A working directory outside every drive: drive C is the current drive, and the copy
// (made, or there already) and the names file are the working directory's.
TEST_F(DeleteProduct, CopyInAWorkingDirectoryOutsideEveryDrive) {
  TempDir elsewhere;
  elsewhere.write_text("QZAPNAME.CPY", "names\n");
  auto product = t_.snapshot();
  const std::map<std::string, std::string> env = {{"QZ_DRIVE_C", t_.path()}, {"QZ_QUIET", "1"}};
  RunResult made = run_program(QZTBLDEL_PATH, {"BB", "CPY"}, elsewhere.path(), env);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(elsewhere.snapshot(), (std::map<std::string, Bytes>{{"QZTABTAB.CPY", installed_copy()}}));
  // The first run's copy is now there, so this run must read it and not the installed table. Had
  // it gone back to the installed one, BB would be in slot 2 again.
  RunResult again = run_program(QZTBLDEL_PATH, {"XX", "CPY"}, elsewhere.path(), env);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.status, 0);
  Bytes both = freed_image(kInstalled, 2);
  // Slot 1 holds XX, and slot 2 is already freed by the line above. Base and end value are
  // expected to come through both runs unchanged.
  both[0] = ' ';
  both[1] = ' ';
  EXPECT_EQ(elsewhere.read("QZTABTAB.CPY"), copy_of(both, kInstalledBase, kInstalledEnd));
  EXPECT_EQ(t_.snapshot(), product);
}

// Which product directory the copy comes from when it does not exist yet: drive C's
// or drive D's (<root>/D), and the copy is always made in the working directory.
struct DriveForm {
  const char* name;
  std::vector<std::string> args;
  char source;  // 'C', 'D', or 0 for none found
};

class DriveSwitch : public DeleteProduct, public ::testing::WithParamInterface<DriveForm> {};

TEST_P(DriveSwitch, PicksTheInstalledTable) {
  // Drive D's table differs from drive C's in its prefixes, its base and its lack of an end value,
  // so the bytes of the copy tell which one was read. BB is in both, so either source lets the run
  // succeed.
  t_.write("D/QZSYS/QZTABTAB.LD4", tables({"BB", "DD"}, 0x0300));
  auto expected = t_.snapshot();
  RunResult r = run(GetParam().args, "WORK", {{'D', "D"}});
  EXPECT_EQ(r.err, "");
  switch (GetParam().source) {
    case 'C':
      expected["WORK/QZTABTAB.CPY"] = installed_copy();
      break;
    case 'D':
      expected["WORK/QZTABTAB.CPY"] = copy_of(freed_image({"BB", "DD"}, 1), 0x0300);
      break;
    // No source was found, so expected stays as it was and the last comparison proves that no copy
    // was made.
    default:
      break;
  }
  if (GetParam().source != 0) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  } else {
    EXPECT_EQ(r.out, "Can't find file: QZTABTAB.CPY\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(t_.snapshot(), expected);
}

// Only the one character after /D selects the drive, in either case, and whatever follows is
// ignored: /DCX is drive C and /DD:\X is drive D. With no character, or with a letter whose drive
// is unset, the run fails.
INSTANTIATE_TEST_SUITE_P(Delete, DriveSwitch,
                         ::testing::Values(DriveForm{"no_drive", {"BB", "CPY"}, 'C'},
                                           DriveForm{"DC", {"BB", "CPY", "/DC"}, 'C'},
                                           DriveForm{"dc", {"BB", "CPY", "/dc"}, 'C'},
                                           DriveForm{"Dc", {"BB", "CPY", "/Dc"}, 'C'},
                                           DriveForm{"DCX", {"BB", "CPY", "/DCX"}, 'C'},
                                           DriveForm{"DD", {"BB", "CPY", "/DD"}, 'D'},
                                           DriveForm{"dd", {"bb", "cpy", "/dd"}, 'D'},
                                           DriveForm{"DD_and_more", {"BB", "CPY", "/DD:\\X"}, 'D'},
                                           DriveForm{"bare_D", {"BB", "CPY", "/D"}, 0},
                                           DriveForm{"unset_drive", {"BB", "CPY", "/DE"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The names file goes only when the copy was written, and how it fares does not
// change the outcome.
struct NamesFile {
  const char* name;
  bool present;
  bool read_only;
  bool directory;
  // Whether something still exists under the names file's name after the run, be it a file or a
  // directory.
  bool stays;
};

class NamesFileFate : public DeleteProduct, public ::testing::WithParamInterface<NamesFile> {};

TEST_P(NamesFileFate, CompleteRunWhateverBecomesOfIt) {
  const NamesFile& c = GetParam();
  t_.write("WORK/QZTABTAB.CPY", tables({"BB"}));
  // The directory is given something inside it, so that even a call able to remove an empty
  // directory would fail on it.
  if (c.directory) t_.mkdir("WORK/QZAPNAME.CPY/inside");
  if (c.present) t_.write_text("WORK/QZAPNAME.CPY", "names\n");
  // On a POSIX host a read-only file can still be unlinked if its directory is writable, so the
  // file stays only because the tool respects the attribute, and the run still ends with status 0.
  if (c.read_only) t_.chmod("WORK/QZAPNAME.CPY", 0444);
  RunResult r = run({"BB", "CPY"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t_.read("WORK/QZTABTAB.CPY"), copy_of(freed_image({"BB"}, 1)));
  EXPECT_EQ(t_.exists("WORK/QZAPNAME.CPY"), c.stays);
}

INSTANTIATE_TEST_SUITE_P(Delete, NamesFileFate,
                         ::testing::Values(NamesFile{"deleted", true, false, false, false},
                                           NamesFile{"absent", false, false, false, false},
                                           NamesFile{"read_only", true, true, false, true},
                                           NamesFile{"directory", false, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
