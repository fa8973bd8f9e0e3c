// The characters and shapes of DOS file names.
#include <string>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"

namespace qz {
namespace {

TEST(DosNameChar, LettersDigitsHighBytesAndTheListedMarks) {
  const std::string allowed = "!#$%&'()-@^_`{}~AZaz09MmQq5";
  // Through a signed plain char a high byte would arrive as a negative number, so characters are
  // cast to unsigned char before the call.
  for (char c : allowed) EXPECT_TRUE(is_dos_name_char(static_cast<unsigned char>(c))) << c;
  // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and the
  // loop would not end.
  for (unsigned c = 128; c <= 255; ++c) EXPECT_TRUE(is_dos_name_char(static_cast<unsigned char>(c))) << c;
}

TEST(DosNameChar, SeparatorsWildcardsBlanksAndControlsAreNot) {
  const std::string refused = "\\/:*?\"<>|.+,;=[] ";
  for (char c : refused) EXPECT_FALSE(is_dos_name_char(static_cast<unsigned char>(c))) << c;
  for (unsigned c = 0; c < 32; ++c) EXPECT_FALSE(is_dos_name_char(static_cast<unsigned char>(c))) << c;
  // 0x7F lies between the two loops' ranges, controls below 32 and high bytes from 128, so it
  // needs its own check.
  EXPECT_FALSE(is_dos_name_char(0x7F));
}

struct Shape {
  const char* name;
  bool valid;
};

class DosName83 : public ::testing::TestWithParam<Shape> {};

TEST_P(DosName83, Shape) { EXPECT_EQ(is_dos_83_name(GetParam().name), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(
    Names, DosName83,
    ::testing::Values(Shape{"A", true}, Shape{"ABCDEFGH", true}, Shape{"ABCDEFGH.XYZ", true},
                      Shape{"A.B", true}, Shape{"qztabtab.ld4", true}, Shape{"$~!{}.#&", true},
                      Shape{"\xC9T\xC9.\xE0", true}, Shape{"", false}, Shape{".LD4", false},
                      Shape{"ABCDEFGHI", false}, Shape{"ABCDEFGHI.X", false}, Shape{"A.", false},
                      Shape{"A.BCDE", false}, Shape{"A.B.C", false}, Shape{"A..B", false},
                      Shape{"A B", false}, Shape{"A+B.LD4", false}, Shape{"A.L D", false},
                      Shape{"A\tB", false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so the index
      // stands in for the DOS name: the empty string, eighth in the list, becomes invalid_7.
      std::string n = std::string(info.param.valid ? "valid_" : "invalid_") +
                      std::to_string(info.index);
      return n;
    });

TEST(DosUpper, OnlyAToZ) {
  EXPECT_EQ(dos_upper('a'), 'A');
  EXPECT_EQ(dos_upper('z'), 'Z');
  EXPECT_EQ(dos_upper('Q'), 'Q');
  // The marks next to a-z (` and {) and to A-Z (@ and [) catch a range that is one too wide.
  for (char c : std::string("`{@[09 ~\xE0\xFF")) EXPECT_EQ(dos_upper(c), c) << c;
}

}  // namespace
}  // namespace qz
