// QZTBLCHK on small products with one fault each: the exact lines it prints, its exit
// status, and the product unchanged byte for byte, with not one call made that could
// change a file.
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/check_tool.h"
#include "check/findings.h"
#include "lib/platform/dos.h"
#include "lib/table/table_of_tables.h"
#include "tests/support/capture.h"
#include "tests/check/pair_product.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {
namespace {

// Refuses, and notes, every call that could change a file or a directory, or that
// opens one to change it; the product's lock file is let through, the lock being how
// QZTBLCHK keeps a run from changing the tables while it reads them.
class ReadOnlyEnv : public FaultEnv {
 public:
  // The hook gives its verdict on each call as an error number: 0 lets the call go on to the
  // target, anything else refuses it. It captures `this`, so the object has to stay where it was
  // built for as long as calls can reach it; the tests here keep it as a local beside the Dos that
  // uses it.
  explicit ReadOnlyEnv(Env& target) : FaultEnv(target) {
    on_each_call([this](const CallInfo& c) {
      // The lock file needs its own exemption because opening it does not count as a read, so the
      // effect test alone would refuse it and the runs could not end with "checked under the
      // product's lock".
      if (c.effect == Effect::kReads || c.call == Call::kOpenLockFile) return 0;
      // The call is noted before it is refused, so an attempt shows up even if the code under test
      // swallows the error and prints the right lines.
      changes.push_back(std::string(kind_of(c.call).verb) + " " + c.path);
      return EPERM;
    });
  }

  // Texts of verb and path rather than a count, so that a failed comparison with the empty list
  // prints which call was tried on which file.
  std::vector<std::string> changes;
};

// A product still in memory. A case edits it before anything is written, so one change can add,
// replace or erase files without knowing the directory.
struct Product {
  ProductFiles files = linked_pair();
  // Keyed by the bare file name, like `files`. The modes are applied once the files are on disk,
  // since a file made 0444 first could not then be written by an ordinary user.
  std::map<std::string, unsigned> modes;  // files given another mode
};

using Change = std::function<void(Product&)>;

// The closure copies both arguments. The cases are built when the suite is registered and run much
// later, when references to the temporaries passed here would dangle. A name already in the
// product is replaced, a new one is added.
Change put(const std::string& name, const Bytes& bytes) {
  return [=](Product& p) { p.files[name] = bytes; };
}
// Takes exactly the characters of the string, with no closing NUL, so "BRAVO" becomes a file of
// five bytes.
Change put_text(const std::string& name, const std::string& text) {
  return put(name, Bytes(text.begin(), text.end()));
}
// The prefix decides whether a table is replaced or added: "BB" overwrites the pair's
// QZBBTABL.LD4, while "CC" makes a third file, QZCCTABL.LD4. Adding a table does not install it;
// that takes a slot, given by put_slots.
Change put_table(const std::string& prefix, const TableSpec& table) {
  return put("QZ" + prefix + "TABL.LD4", table_file_bytes(table));
}
// The position in the list is the slot: {"AA", "BB", "CC"} puts CC in slot 3, and two spaces leave
// a slot free. A smaller `count` shortens the data themselves, so with 3 there is no slot 4 at
// all, which is a different finding from a free slot.
Change put_slots(const std::vector<std::string>& prefixes, unsigned count = 31) {
  return put("QZTABTAB.LD4", slots(prefixes, count));
}
// Runs the changes in the order given, so a later one wins where two touch the same file. The list
// is copied into the closure for the same reason as in put.
Change changes(std::vector<Change> all) {
  return [=](Product& p) {
    for (const Change& c : all) c(p);
  };
}

// A table whose last entry lost its last flag.
Bytes unclosed_alpha() {
  // The damage is done to the finished image, after build_table has laid out the blocks and set
  // the flags. `top` is the end of the used part, so one entry size back from it is the first byte
  // of the last entry, the byte that holds the flag. The other bits of that byte are kept.
  table_file t = build_table(alpha());
  t.image[t.top - kEntrySize] &= static_cast<std::uint8_t>(~kLast);
  return table_file_bytes(t);
}

// Without a line end, since joined adds one to each line.
const std::string kLocked = "; checked under the product's lock.";
// The counts come from the case. "Installed" counts tables that a slot holds, not slots in use:
// with AA in slots 1 and 4, or with CC in slot 3 but no QZCCTABL.LD4, it stays at 2. When the
// table of tables cannot be read, that count is left out of the line.
std::string summary(const std::string& counts) { return "C:\\QZSYS: " + counts + kLocked; }

// One product and all that the check must say of it. The lines are compared as one text, so their
// order counts too, and a finding too many fails the case just as a missing one does.
struct Case {
  std::string name;
  // Starts from a fresh linked pair for each case, so no case sees what another changed.
  Change change;                   // applied to the linked pair
  std::vector<std::string> lines;  // "{root}" stands for the product directory's host path
  // 1 as soon as there is one problem, 0 when there are only notes or nothing. Status 2 stands for
  // a product that could not be checked and does not occur in these cases.
  int status;
};

// GoogleTest finds this through the namespace of Case and shows the name for a failed case;
// without it, it would dump the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Calls check_main inside the test process rather than starting the built program, because only
// then can an Env be put between the tool and the files to watch its calls.
class CheckFinds : public testing::TestWithParam<Case> {
 protected:
  // Makes C:\QZSYS lead to the QZSYS directory under the temporary root.
  void SetUp() override { env.set_drive('C', root.path()); }

  // `args` holds the arguments without the program name. It is taken by value because argv needs
  // pointers to characters that may be written to.
  std::string run(std::vector<std::string> args, int* status) {
    // The calls pass from Dos through the guard to the drives. A new guard for each run means its
    // list holds the calls of that run alone.
    ReadOnlyEnv guard(env);
    Dos dos(guard);
    // Has to come before the pointers are collected: inserting can move the strings and would
    // leave argv pointing at their old places. For the same reason `args` is not touched again
    // until check_main has returned.
    args.insert(args.begin(), "QZTBLCHK");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::string out = printed_by([&](Output* f) {
      *status = check_main(static_cast<int>(argv.size()), argv.data(), dos, f);
    });
    // Sits in the helper so that each run through it is held to the rule, whatever else the test
    // compares.
    EXPECT_EQ(guard.changes, std::vector<std::string>{});
    return out;
  }

  TempDir root;
  DriveEnv env;
};

// Builds the expected output, ending each line with a line end, the summary included. An empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& lines, const std::string& root) {
  std::string text;
  // By value, since the replacing below works on the line itself and the case's own lines must
  // stay as they are.
  for (std::string line : lines) {
    // Replaces each occurrence, searching again from the start of the line after each one; 6 is
    // the length of "{root}". The path put in must therefore not contain "{root}" itself, or the
    // loop would not end.
    for (std::size_t at; (at = line.find("{root}")) != std::string::npos;) {
      line.replace(at, 6, root);
    }
    text += line + "\n";
  }
  return text;
}

TEST_P(CheckFinds, EachFaultWithItsLinesAndStatus) {
  const Case& c = GetParam();
  Product product;
  c.change(product);
  write_product(root, product.files);
  // Follows the writing and precedes the snapshot, so the test's own preparation cannot be taken
  // for a change made by the check.
  for (const auto& [name, mode] : product.modes) root.chmod("QZSYS/" + name, mode);
  const std::map<std::string, Bytes> before = root.snapshot();

  // A value no case expects, so a run that never sets the status fails.
  int status = -1;
  // The placeholder stands for the product directory and not for the temporary root, hence the
  // added "/QZSYS". This comparison has to come first, because it is the call to run that fills in
  // `status`.
  EXPECT_EQ(run({}, &status), joined(c.lines, root.path() + "/QZSYS"));
  EXPECT_EQ(status, c.status);
  // Complements the guard: the guard sees calls made through the Env, the snapshot sees the
  // resulting bytes whichever way they were written.
  EXPECT_EQ(root.snapshot(), before);
}

// Each case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. The first case changes nothing and shows that the pair gives no finding
// by itself, so the findings of the others come from their change. A mend names only what can
// help: in "table_number_not_its_slot" AA names number 2, but BB already stands in slot 5, so
// QZTBLREM /N2 is offered and QZTBLINS BB is not.
INSTANTIATE_TEST_SUITE_P(
    Products, CheckFinds,
    testing::Values(
        Case{"linked_pair",
             [](Product&) {},
             {summary("2 tables, 2 installed; 0 problems, 0 notes")},
             0},
        // ---- The table of tables.
        Case{"garbled_table_of_tables",
             put_text("QZTABTAB.LD4", "AA ALPHA, BB BRAVO"),
             {"QZTABTAB.LD4: problem: Table Format Error; its slots and the links between tables "
              "were not checked",
              summary("2 tables; 1 problem, 0 notes")},
             1},
        Case{"short_table_of_tables",
             put_slots({"AA", "BB"}, 3),
             {"QZTABTAB.LD4: problem: its data hold slots 1 to 3 only; slots 4 to 31 can hold no "
              "application",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        // The data end right after slot 4's prefix: slot 4 can still be claimed.
        Case{"table_of_tables_ending_after_a_prefix",
             [](Product& p) {
               // Four slots, the last two free, so that slot 4 exists before the cut.
               Bytes data = table_of_tables_image({"AA", "BB", "  ", "  "});
               // Keeps the two bytes of slot 4's prefix and drops what follows them. The slot then
               // still counts, so the finding says slots 1 to 4 are held and starts the lost ones
               // at 5.
               data.resize(slot_offset(4) + 2);
               // Wrapped only after the cut, so the load file is made for the shortened data and
               // the file itself still loads.
               p.files["QZTABTAB.LD4"] = load_file(data);
             },
             {"QZTABTAB.LD4: problem: its data hold slots 1 to 4 only; slots 5 to 31 can hold no "
              "application",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"table_of_tables_without_data",
             put("QZTABTAB.LD4", load_file({}, 0, true, 7)),
             {"QZTABTAB.LD4: problem: its data hold no slot; slots 1 to 31 can hold no application",
              "QZAATABL.LD4: note: not installed: no slot holds AA",
              "QZAATABL.LD4: note: number 2, which is not installed, is named by 1 entry and 1 "
              "reference block; mend: QZTBLINS BB or QZTBLREM /N2",
              "QZBBTABL.LD4: note: not installed: no slot holds BB",
              "QZBBTABL.LD4: note: number 1, which is not installed, is named by 1 entry and 1 "
              "reference block; mend: QZTBLINS AA or QZTBLREM /N1",
              summary("2 tables, 0 installed; 1 problem, 4 notes")},
             1},
        Case{"slot_not_a_prefix",
             put_slots({"AA", "BB", std::string("G\0", 2)}),
             {"QZTABTAB.LD4: problem: slot 3 holds the bytes 47 00, neither two spaces (free) nor "
              "a prefix of two DOS name characters; mend: QZTBLREM /N3",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"prefix_in_two_slots",
             put_slots({"AA", "BB", "  ", "aa"}),
             {"QZTABTAB.LD4: problem: prefix AA stands in slots 1 and 4; mend: QZTBLREM /N4",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"slot_without_its_table",
             put_slots({"AA", "BB", "CC"}),
             {"QZTABTAB.LD4: problem: slot 3 holds CC, but there is no table QZCCTABL.LD4; mend: "
              "QZTBLREM /N3",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        // ---- Each table.
        Case{"read_only_table",
             [](Product& p) { p.modes["QZBBTABL.LD4"] = 0444; },
             {"QZBBTABL.LD4: problem: can't obtain access: the tools will not load it; mend: "
              "chmod u+w '{root}/QZBBTABL.LD4'",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"table_not_in_the_load_format",
             put_text("QZBBTABL.LD4", "BRAVO"),
             {"QZBBTABL.LD4: problem: not loaded: Table Format Error",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"table_not_well_formed",
             put("QZAATABL.LD4", unclosed_alpha()),
             {"QZAATABL.LD4: problem: not loaded: Table Format Error (the last block of the block "
              "area has no closing entry)",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"table_number_out_of_range",
             put_table("CC", charlie(40)),
             {"QZCCTABL.LD4: problem: table number 40 is not between 1 and 31",
              "QZCCTABL.LD4: note: not installed: no slot holds CC",
              summary("3 tables, 2 installed; 1 problem, 1 note")},
             1},
        // CC installed in slot 3 with a table numbered 40: an install with /N3 renumbers it.
        Case{"installed_table_number_out_of_range",
             changes({put_slots({"AA", "BB", "CC"}), put_table("CC", charlie(40))}),
             {"QZCCTABL.LD4: problem: table number 40 is not between 1 and 31; mend: QZTBLINS CC "
              "/N3",
              "QZCCTABL.LD4: problem: table number 40, but CC stands in slot 3; mend: QZTBLINS CC "
              "/N3",
              summary("3 tables, 3 installed; 2 problems, 0 notes")},
             1},
        // BB's field 1 is in block 1, which no longer lists it.
        Case{"table_failing_validation",
             put_table("BB", {"BRAVO", 2, {{Field(1), Field(2)}}, {Block{{1, 1, 2}}, Ref(1, 1)}}),
             {"QZBBTABL.LD4: problem: fails validation: Field: 1 File: 1. Does not appear in block "
              "1.",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        // BB's block 1 lists its own field 2 too, which is in block 2.
        Case{"table_with_a_validation_warning",
             put_table("BB", {"BRAVO",
                              2,
                              {{Field(1), Field(2)}},
                              {Block{{2, 1, 1}, {1, 1, 2}, {2, 1, 2}}, Ref(1, 1)}}),
             {"QZBBTABL.LD4: problem: validation warns: Block: 1. Table: 2 File: 1 Field: 2 block "
              "number 2 doesn't match",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"table_not_installed",
             put_table("CC", charlie()),
             {"QZCCTABL.LD4: note: not installed: no slot holds CC",
              summary("3 tables, 2 installed; 0 problems, 1 note")},
             0},
        // As an install with /N5 whose validation failed leaves it.
        Case{"table_number_not_its_slot",
             put_slots({"AA", "  ", "  ", "  ", "BB"}),
             {"QZAATABL.LD4: note: number 2, which is not installed, is named by 1 entry and 1 "
              "reference block; mend: QZTBLREM /N2",
              "QZBBTABL.LD4: problem: table number 2, but BB stands in slot 5; mend: QZTBLINS BB "
              "/N5",
              summary("2 tables, 2 installed; 1 problem, 1 note")},
             1},
        Case{"two_tables_with_one_number",
             put_table("CC", charlie(2)),
             {"QZCCTABL.LD4: note: not installed: no slot holds CC",
              "QZCCTABL.LD4: problem: table number 2 is also the number of QZBBTABL.LD4",
              summary("3 tables, 2 installed; 1 problem, 1 note")},
             1},
        // CC is installed in slot 3, but its table carries BB's number.
        Case{"installed_table_with_another_tables_number",
             changes({put_slots({"AA", "BB", "CC"}), put_table("CC", charlie(2))}),
             {"QZCCTABL.LD4: problem: table number 2, but CC stands in slot 3; mend: QZTBLINS CC "
              "/N3",
              "QZCCTABL.LD4: problem: table number 2 is also the number of QZBBTABL.LD4; mend: "
              "QZTBLINS CC /N3",
              summary("3 tables, 3 installed; 2 problems, 0 notes")},
             1},
        // BB was removed while AA could not be reached.
        Case{"table_linked_to_a_removed_number",
             put_slots({"AA"}),
             {"QZAATABL.LD4: note: number 2, which is not installed, is named by 1 entry and 1 "
              "reference block; mend: QZTBLINS BB or QZTBLREM /N2",
              "QZBBTABL.LD4: note: not installed: no slot holds BB",
              summary("2 tables, 1 installed; 0 problems, 2 notes")},
             0},
        // A prefix holds characters that a shell would read: each mend is one command
        // to paste, its prefix quoted.
        Case{"table_number_not_its_slot_with_a_shell_character",
             changes({put_slots({"AA", "BB", "&W"}), put_table("&W", charlie(7))}),
             {"QZ&WTABL.LD4: problem: table number 7, but &W stands in slot 3; mend: QZTBLINS "
              "'&W' /N3",
              summary("3 tables, 3 installed; 1 problem, 0 notes")},
             1},
        Case{"table_linked_to_a_removed_number_with_a_quote",
             changes({put_slots({"AA"}),
                      [](Product& p) {
                        // The table put in below is BB's own, number 2 included. Were BB's file
                        // left in place, two tables would carry number 2 and the case would yield
                        // another finding.
                        p.files.erase("QZBBTABL.LD4");
                        // The prefix is a quote and an opening parenthesis. In the mend it reads
                        // ''\''(': an empty quoted string, an escaped quote, then the parenthesis
                        // in quotes, which a shell joins into the two characters again. The file's
                        // note comes before AA's because a quote sorts before the letter A. AA's
                        // mend can name this prefix because the table carries the missing number
                        // 2.
                        p.files["QZ'(TABL.LD4"] = table_file_bytes(bravo());
                      }}),
             {"QZ'(TABL.LD4: note: not installed: no slot holds '(",
              "QZAATABL.LD4: note: number 2, which is not installed, is named by 1 entry and 1 "
              "reference block; mend: QZTBLINS ''\\''(' or QZTBLREM /N2",
              summary("2 tables, 1 installed; 0 problems, 2 notes")},
             0},
        Case{"table_linked_to_a_number_without_a_table",
             put_table("AA",
                       {"ALPHA",
                        1,
                        {{Field(1), Field(2)}},
                        {Block{{1, 1, 1}, {2, 1, 2}, {7, 1, 1}, {7, 2, 1}}, Ref(2, 1), Ref(7, 3)}}),
             {"QZAATABL.LD4: note: number 7, which is not installed, is named by 2 entries and 1 "
              "reference block; mend: QZTBLREM /N7",
              summary("2 tables, 2 installed; 0 problems, 1 note")},
             0},
        // What a removal leaves where it emptied a block, or took out a reference block
        // that a regular block follows, names no application.
        Case{"placeholders_of_a_removal",
             put_table("AA",
                       {"ALPHA",
                        1,
                        {{Field(1), Field(2)}},
                        {Block{{1, 1, 1}, {2, 1, 2}}, Ref(2, 1), Ref(31, 1), Block{{31, 1, 1}}}}),
             {summary("2 tables, 2 installed; 0 problems, 0 notes")},
             0},
        // ---- Links between two installed applications, in both directions.
        Case{"entry_missing_in_the_second_table",
             put_table("BB", bravo_missing_an_entry()),
             {"QZBBTABL.LD4: problem: AA (1) file 1 field 2 belongs to block 1 of BB (2), which "
              "does not list it; mend: QZTBLINS BB",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"reference_block_missing_in_the_first_table",
             put_table("AA", {"ALPHA", 1, {{Field(1), Field(0)}}, {Block{{1, 1, 1}, {2, 1, 2}}}}),
             {"QZAATABL.LD4: problem: AA (1) file 1 field 2 is listed in block 1 of BB (2) but "
              "belongs to no block; mend: QZTBLINS AA",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"entry_missing_in_the_first_table",
             put_table("AA", {"ALPHA", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}}, Ref(2, 1)}}),
             {"QZAATABL.LD4: problem: BB (2) file 1 field 2 belongs to block 1 of AA (1), which "
              "does not list it; mend: QZTBLINS AA",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        Case{"reference_block_missing_in_the_second_table",
             put_table("BB", {"BRAVO", 2, {{Field(1), Field(0)}}, {Block{{2, 1, 1}, {1, 1, 2}}}}),
             {"QZBBTABL.LD4: problem: BB (2) file 1 field 2 is listed in block 1 of AA (1) but "
              "belongs to no block; mend: QZTBLINS BB",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1},
        // BB's field 2 is in a reference block to table 3, not to AA's block 1.
        Case{
            "reference_block_standing_for_another_block",
            put_table(
                "BB",
                {"BRAVO", 2, {{Field(1), Field(2)}}, {Block{{2, 1, 1}, {1, 1, 2}}, Ref(3, 1)}}),
            {"QZBBTABL.LD4: note: number 3, which is not installed, is named by 1 reference "
             "block; mend: QZTBLREM /N3",
             "QZBBTABL.LD4: problem: BB (2) file 1 field 2 is listed in block 1 of AA (1), but its "
             "block 2 stands for table 3 block 1 (Block reference incorrect)",
             summary("2 tables, 2 installed; 1 problem, 1 note")},
            1},
        Case{
            "link_that_stops",
            put_table(
                "AA",
                {"ALPHA", 1, {{Field(1), Field(2)}}, {Block{{1, 1, 1}, {2, 1, 2}}, Ref(2, 9)}}),
            {"QZAATABL.LD4: problem: linking AA (1) with BB (2) stops: Table: ALPHA                "
             "Block: 2. "
             "Reference to other block: 9 greater than 2.",
             "QZAATABL.LD4: problem: AA (1) file 1 field 2 is listed in block 1 of BB (2), but its "
             "block 2 stands for table 2 block 9 (Block reference incorrect)",
             summary("2 tables, 2 installed; 2 problems, 0 notes")},
            1},
        // ---- The rest of the directory.
        Case{"names_file",
             put_text("QZAPNAME.LD4", "AA ALPHA\r\nBB BRAVO\r\n"),
             {"QZAPNAME.LD4: note: the application-names file is there; QZTBLINS deletes it",
              summary("2 tables, 2 installed; 0 problems, 1 note")},
             0},
        // Other hidden files are none of the tools'.
        Case{"temporary_file_of_a_killed_run",
             changes({put(".QZBBTABL.LD4.4242.7.tmp", table_file_bytes(bravo())),
                      put_text(".qzlock", ""), put_text(".QZBBTABL.LD4.tmp", ""),
                      put_text(".QZBBTABL.LD4.x.7.tmp", "")}),
             {".QZBBTABL.LD4.4242.7.tmp: problem: temporary file of a run that did not end, "
              "rewriting QZBBTABL.LD4; mend: rm '{root}/.QZBBTABL.LD4.4242.7.tmp'",
              summary("2 tables, 2 installed; 1 problem, 0 notes")},
             1}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Fails every read of the files whose host path ends with `name`.
class FailingReads : public EnvWrapper {
 public:
  FailingReads(Env& target, std::string name) : EnvWrapper(target), name_(std::move(name)) {}
  // Lets the open succeed and only marks the descriptor, so the tool meets the error while reading
  // and not as a missing file. Descriptors got through other calls are not affected.
  int open_read(const std::string& path) override {
    int fd = EnvWrapper::open_read(path);
    // The length is tested first: for a path shorter than the name the subtraction would wrap
    // round, and compare would throw for a start past the end.
    if (fd >= 0 && path.size() >= name_.size() &&
        path.compare(path.size() - name_.size(), name_.size(), name_) == 0) {
      failing_.insert(fd);
    }
    return fd;
  }
  long read(int fd, void* buf, std::size_t n) override {
    // Errors travel as negative error numbers here, so -EIO cannot be mistaken for a count of
    // bytes read.
    return failing_.count(fd) != 0 ? -EIO : EnvWrapper::read(fd, buf, n);
  }
  int close(int fd) override {
    // The system gives a closed descriptor's number to a later open. Left in the set, it would
    // make reads of an unrelated file fail.
    failing_.erase(fd);
    return EnvWrapper::close(fd);
  }

 private:
  // The end of a host path, so a bare file name matches in whatever temporary directory the
  // product lies.
  std::string name_;
  // The descriptors now open on the named file.
  std::set<int> failing_;
};

// Neither file stops the check: the status is 1 and the summary is printed. An unreadable table
// costs one problem and still counts as installed, since its slot can be read; an unreadable table
// of tables also costs the checks that need the slots.
TEST(CheckReads, FilesThatCannotBeReadWithTheToolsWords) {
  const struct {
    std::string file;
    std::string lines;
  } cases[] = {
      {"QZBBTABL.LD4", "QZBBTABL.LD4: problem: not loaded: Table I/O Error\n" +
                           summary("2 tables, 2 installed; 1 problem, 0 notes") + "\n"},
      {"QZTABTAB.LD4",
       "QZTABTAB.LD4: problem: Table I/O Error; its slots and the links between tables were not "
       "checked\n" +
           summary("2 tables; 1 problem, 0 notes") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir root;
    write_product(root, linked_pair());
    DriveEnv drives;
    drives.set_drive('C', root.path());
    // Placed under the guard, so the guard judges each call before the failing layer sees it, and
    // calls made after a read error are watched as well.
    FailingReads failing(drives, c.file);
    ReadOnlyEnv guard(failing);
    Dos dos(guard);
    // A writable array, since argv takes char* and a string literal may not be passed as one.
    char name[] = "QZTBLCHK";
    char* argv[] = {name};
    int status = -1;
    EXPECT_EQ(printed_by([&](Output* f) { status = check_main(1, argv, dos, f); }), c.lines);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(guard.changes, std::vector<std::string>{});
  }
}

// Refuses to list the product directory, as a host does to a user who may not read it.
class UnlistedProduct : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Matches only a path that ends in "/QZSYS", again testing the length before subtracting; 6 is
  // the length of that ending. Other directories are listed as usual, and on refusal `names` is
  // left as it was.
  int list(const std::string& dir, std::vector<std::string>* names) override {
    if (dir.size() >= 6 && dir.compare(dir.size() - 6, 6, "/QZSYS") == 0) return -EACCES;
    return EnvWrapper::list(dir, names);
  }
};

// An unlisted directory is a product that cannot be checked, hence status 2 and no summary, unlike
// an unreadable file within it, which is a problem with status 1.
TEST(CheckReads, CannotCheckADirectoryThatCannotBeRead) {
  TempDir root;
  write_product(root, linked_pair());
  DriveEnv drives;
  drives.set_drive('C', root.path());
  UnlistedProduct unlisted(drives);
  ReadOnlyEnv guard(unlisted);
  char name[] = "QZTBLCHK";
  char graph[] = "/G";
  char* argv[] = {name, graph};
  Dos dos(guard);
  // Both runs share one argv: with 1 the tool sees no argument, with 2 it sees /G. The graph form
  // must give the same message and not an empty graph.
  for (int argc : {1, 2}) {
    int status = -1;
    EXPECT_EQ(printed_by([&](Output* f) { status = check_main(argc, argv, dos, f); }),
              "Directory C:\\QZSYS cannot be read.\n");
    EXPECT_EQ(status, 2);
  }
  // Stands after the loop because both runs go through the same guard, whose list covers them
  // together.
  EXPECT_EQ(guard.changes, std::vector<std::string>{});
}

// A value that holds control bytes (a line end, an escape, a DEL), as a link's message
// about a table named in a file may, shows each as '?'.
TEST(CheckLines, ShowControlBytesAsQuestionMarks) {
  // The third value holds a line end, an escape (1B) and a DEL (7F). DEL lies above the printable
  // characters, so a test for bytes below a space alone would let it through.
  const finding f{finding_kind::kLinkStops, "QZAATABL.LD4",
                  {"AA", "BB", "Table: A\nB\x1b[2J\x7F. Table full."},
                  ""};
  // Only the control bytes change, one '?' for each: the line end gives "A?B", the escape gives
  // "?[2J" with its printable rest kept, and the DEL gives the '?' before the full stop. The
  // finding thus stays on one line and sends no command to a terminal.
  EXPECT_EQ(finding_line(f),
            "QZAATABL.LD4: problem: linking AA with BB stops: Table: A?B?[2J?. Table full.");
}

}  // namespace
}  // namespace qz::test
