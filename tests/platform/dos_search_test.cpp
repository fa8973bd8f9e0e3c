// The directory search: which entries it delivers, how, and in which order.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The search keeps its place in a FindState that the caller owns. find_first fills it with the
// first match and find_next moves it on, and both return false when there is nothing more.
class DosSearch : public ::testing::Test {
 protected:
  DosSearch() { drives_.set_drive('D', t_.at("d")); }

  // Every name a search delivers, in delivery order.
  std::vector<std::string> search(const std::string& pattern) {
    std::vector<std::string> names;
    FindState state;
    for (bool r = dos_.find_first(pattern.c_str(), &state); r; r = dos_.find_next(&state)) {
      names.emplace_back(state.name);
      // Stops a search that never ends, so that it fails the test and does not hang it.
      if (names.size() > 100) break;
    }
    EXPECT_FALSE(dos_.find_next(&state));  // and it stays at the end
    return names;
  }

  TempDir t_;
  DriveEnv drives_;
  Dos dos_{drives_};
};

// The rejected names each break one rule: a different extension, one character too few, a leading
// dot, a second dot, or a character DOS names may not hold. QZLLTABL.LD4 and qzlltabl.ld4 are two
// host files but come out as a single name.
TEST_F(DosSearch, DeliversVisibleRegularFilesWithDosNames) {
  // Made out of order, so the order delivered is the search's own.
  for (const char* f : {"QZNNTABL.LD4", "qzbbtabl.ld4", "QZAATABL.LD4", "QzCcTabl.Ld4",
                        "QZLLTABL.LD4", "qzlltabl.ld4", "QZ\xE9\xE9TABL.LD4",
                        // not delivered:
                        "QZDDTABL.LD5", "QZETABL.LD4", ".QZGTABL.LD4", "QZ.ATABL.LD4",
                        "QZ+ATABL.LD4", "QZ MTABL.LD4", "QZ\x01XTABL.LD4", "QZ[]TABL.LD4"}) {
    t_.write_text(std::string("d/QZSYS/") + f, "x");
  }
  t_.chmod("d/QZSYS/QZNNTABL.LD4", 0444);  // read-only files are ordinary files
  // All four of these names fit the pattern, so the kind of entry decides: the link to a file is
  // delivered, while the directory, the dangling link and the link to a directory are not.
  t_.mkdir("d/QZSYS/QZHHTABL.LD4");
  fs::create_symlink(t_.at("d/QZSYS/QZAATABL.LD4"), t_.at("d/QZSYS/QZIITABL.LD4"));
  fs::create_symlink(t_.at("d/QZSYS/nowhere"), t_.at("d/QZSYS/QZJJTABL.LD4"));
  fs::create_directory_symlink(t_.at("d/QZSYS/QZHHTABL.LD4"), t_.at("d/QZSYS/QZKKTABL.LD4"));

  // Names come upper-cased in a-z only and sorted by unsigned byte value. The name with 0xE9 is
  // therefore last; compared as signed chars it would be first.
  const std::vector<std::string> expected = {"QZAATABL.LD4", "QZBBTABL.LD4", "QZCCTABL.LD4",
                                             "QZIITABL.LD4", "QZLLTABL.LD4", "QZNNTABL.LD4",
                                             "QZ\xE9\xE9TABL.LD4"};
  EXPECT_EQ(search("D:\\QZSYS\\QZ??TABL.LD4"), expected);
  EXPECT_EQ(search("d:/qzsys/qz??tabl.ld4"), expected);
  CwdGuard here(t_.at("d/QZSYS"));
  EXPECT_EQ(search("QZ??TABL.LD4"), expected);
  // QZ.ATABL.LD4 and QZ+ATABL.LD4 would fit this pattern too, so being a proper DOS name is
  // required in addition to matching.
  EXPECT_EQ(search("D:\\QZSYS\\QZ?ATABL.LD4"), std::vector<std::string>{"QZAATABL.LD4"});
}

TEST_F(DosSearch, NamesBeyondEightThreeAreSkippedEvenWhenThePatternFits) {
  for (const char* f : {"LONGNAME1.LD4", "SHORT.LD4X", "ABCDEFGH.LD4"}) t_.write_text(std::string("d/") + f, "x");
  // Nine question marks fit LONGNAME1, which is refused for its length. They do not fit ABCDEFGH
  // either, because a question mark never stands for nothing.
  EXPECT_EQ(search("D:\\?????????.LD4"), std::vector<std::string>{});
  EXPECT_EQ(search("D:\\SHORT.LD4?"), std::vector<std::string>{});
  EXPECT_EQ(search("D:\\????????.LD4"), std::vector<std::string>{"ABCDEFGH.LD4"});
}

TEST_F(DosSearch, QuestionMarkIsExactlyOneCharacter) {
  for (const char* f : {"A.X", "AB.X", "ABC.X", "B.X"}) t_.write_text(std::string("d/") + f, "x");
  EXPECT_EQ(search("D:\\?.X"), (std::vector<std::string>{"A.X", "B.X"}));
  EXPECT_EQ(search("D:\\A?.X"), std::vector<std::string>{"AB.X"});
  EXPECT_EQ(search("D:\\??.?"), std::vector<std::string>{"AB.X"});
}

TEST_F(DosSearch, BlankPaddedPatternFindsTheNameWithoutExtension) {
  t_.write_text("d/QZTABTAB", "x");
  t_.write_text("d/QZTABTAB.LD4", "x");
  // Blanks in the extension mean no extension and do not act as wildcards, so QZTABTAB.LD4 is not
  // delivered.
  EXPECT_EQ(search("D:\\QZTABTAB.   "), std::vector<std::string>{"QZTABTAB"});
}

TEST_F(DosSearch, NothingToDeliver) {
  t_.write_text("d/OTHER.TXT", "x");
  EXPECT_EQ(search("D:\\QZ??TABL.LD4"), std::vector<std::string>{});
  EXPECT_EQ(search("D:\\NODIR\\QZ??TABL.LD4"), std::vector<std::string>{});
  // Drive Q has no root set. Like the missing directory above, that gives an empty result and no
  // separate error.
  EXPECT_EQ(search("Q:\\QZ??TABL.LD4"), std::vector<std::string>{});
  FindState state;
  EXPECT_FALSE(dos_.find_first("D:\\QZ??TABL.LD4", &state));
  // A failed find_first leaves an empty name in the state.
  EXPECT_EQ(state.name[0], '\0');
}

TEST_F(DosSearch, ANewSearchStartsAfresh) {
  t_.write_text("d/A.X", "x");
  t_.write_text("d/B.X", "x");
  t_.write_text("d/C.Y", "x");
  FindState state;
  ASSERT_TRUE(dos_.find_first("D:\\?.X", &state));
  ASSERT_TRUE(dos_.find_next(&state));
  // The same state is reused before its first search has reported its end, so find_first must
  // discard whatever was left from the *.X names.
  ASSERT_TRUE(dos_.find_first("D:\\?.Y", &state));
  EXPECT_STREQ(state.name, "C.Y");
  EXPECT_FALSE(dos_.find_next(&state));
}

}  // namespace
}  // namespace qz::test
