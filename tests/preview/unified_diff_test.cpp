// Unified diffs: the hunks of hand-made cases exactly, and for many generated pairs of
// texts that the diff turns the first text into the second when applied, with as few
// changed lines as diff(1) finds.
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "preview/unified_diff.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

// Checks unified_diff() in three ways. Hand-made cases compare its whole output with a literal,
// the two file header lines added in front. Two further tests draw pairs of texts from a seeded
// generator: one applies each diff to the first text and expects the second, the other counts
// changed lines and compares the number with that of the system's diff. The seeds are fixed, so a
// failing pair comes up again in the next run.
struct DiffCase {
  std::string name;
  std::string before;
  std::string after;
  std::string diff;  // without the --- and +++ lines; "" for equal texts
};

std::ostream& operator<<(std::ostream& os, const DiffCase& c) { return os << c.name; }

// Lines "1\n" to "n\n".
std::string numbered(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
  return s;
}

// numbered(n) with line k replaced by text (several lines, or none).
std::string with(int n, std::vector<std::pair<int, std::string>> changes) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    // A flag is needed because a replacement may be empty and then leaves no trace in s.
    bool changed = false;
    for (const auto& [k, text] : changes) {
      if (k == i) {
        s += text;
        changed = true;
      }
    }
    if (!changed) s += std::to_string(i) + "\n";
  }
  return s;
}

const std::vector<DiffCase> kCases = {
    {"equal_texts", numbered(5), numbered(5), ""},
    {"both_empty", "", "", ""},
    {"a_line_added_in_the_middle", numbered(10), with(10, {{5, "5\nnew\n"}}),
     "@@ -3,6 +3,7 @@\n 3\n 4\n 5\n+new\n 6\n 7\n 8\n"},
    {"a_line_changed_at_the_start", numbered(6), with(6, {{1, "one\n"}}),
     "@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n"},
    {"a_line_removed_at_the_end", numbered(6), with(6, {{6, ""}}),
     "@@ -3,4 +3,3 @@\n 3\n 4\n 5\n-6\n"},
    {"removed_lines_before_added_ones", numbered(7), with(7, {{4, "four\nvier\n"}}),
     "@@ -1,7 +1,8 @@\n 1\n 2\n 3\n-4\n+four\n+vier\n 5\n 6\n 7\n"},
    {"six_unchanged_lines_apart_share_a_hunk", numbered(20), with(20, {{5, "x\n"}, {12, "y\n"}}),
     "@@ -2,14 +2,14 @@\n 2\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n 9\n 10\n 11\n-12\n+y\n 13\n 14\n 15\n"},
    {"seven_unchanged_lines_apart_make_two_hunks", numbered(20),
     with(20, {{5, "x\n"}, {13, "y\n"}}),
     "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+x\n 6\n 7\n 8\n"
     "@@ -10,7 +10,7 @@\n 10\n 11\n 12\n-13\n+y\n 14\n 15\n 16\n"},
    {"a_one_line_range_has_no_count", "a\n", "b\n", "@@ -1 +1 @@\n-a\n+b\n"},
    {"from_nothing", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
    {"to_nothing", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
    {"a_last_line_without_a_line_end", "a\nb", "a\nc",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
    {"a_line_end_added_to_the_last_line", "a\nb", "a\nb\n",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
};

class UnifiedDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiff, GivesTheHunksWithThreeLinesOfContext) {
  const DiffCase& c = GetParam();
  // Equal texts must give no header lines either.
  std::string expected = c.diff.empty() ? "" : "--- FROM\n+++ TO\n" + c.diff;
  EXPECT_EQ(unified_diff(c.before, c.after, "FROM", "TO"), expected);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UnifiedDiff, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Applies a unified diff to before as patch(1) would, checking each context and
// removed line against before; "" and a test failure when something does not fit.
std::string applied(const std::string& before, const std::string& diff) {
  std::vector<std::string> in;
  std::istringstream a(before);
  for (std::string line; std::getline(a, line);) in.push_back(line);
  std::istringstream d(diff);
  std::string line;
  std::getline(d, line);  // ---
  std::getline(d, line);  // +++
  std::vector<std::string> out;
  std::size_t at = 0;  // lines of before used
  while (std::getline(d, line)) {
    if (line.rfind("@@ -", 0) == 0) {
      std::size_t start = std::stoul(line.substr(4));
      std::size_t count = 1;
      std::size_t comma = line.find(',');
      // The comma counts only if it stands in the first range: in "@@ -1 +1,2 @@" it comes after
      // the blank at 5, so count stays 1.
      if (comma != std::string::npos && comma < line.find(' ', 4)) count = std::stoul(line.substr(comma + 1));
      // Lines of before that precede the hunk. A start of 3 leaves 2 to copy; an empty range, as
      // in "-0,0", names the line before it, and subtracting 1 there would wrap around.
      std::size_t first = count == 0 ? start : start - 1;
      while (at < first) out.push_back(in[at++]);
      continue;
    }
    char mark = line[0];
    std::string text = line.substr(1);
    if (mark == '+') {
      out.push_back(text);
    } else {
      if (at >= in.size() || in[at] != text) {
        ADD_FAILURE() << "line " << at + 1 << " does not fit: " << line;
        return "";
      }
      ++at;
      // Context and removed lines both use up a line of before, but only context reaches the
      // result.
      if (mark == ' ') out.push_back(text);
    }
  }
  while (at < in.size()) out.push_back(in[at++]);
  std::string s;
  for (const std::string& l : out) s += l + "\n";
  return s;
}

// A text of short lines drawn from few words, and an edit of it.
std::pair<std::string, std::string> generated_pair(std::mt19937& rng) {
  // Gives 0 to n - 1; n must not be 0, hence the checks for an empty b below.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::string> a;
  // Up to 39 lines from six words, so lines repeat and can be matched in many ways.
  for (int i = pick(40); i > 0; --i) a.push_back("w" + std::to_string(pick(6)));
  std::vector<std::string> b = a;
  for (int edits = pick(8); edits > 0; --edits) {
    int op = pick(3);
    if (op == 0 && !b.empty()) b.erase(b.begin() + pick(static_cast<int>(b.size())));
    // The + 1 allows inserting after the last line, and into an empty text.
    if (op == 1) b.insert(b.begin() + pick(static_cast<int>(b.size()) + 1), "n" + std::to_string(pick(9)));
    if (op == 2 && !b.empty()) b[static_cast<std::size_t>(pick(static_cast<int>(b.size())))] = "c";
  }
  std::string sa;
  std::string sb;
  for (const std::string& l : a) sa += l + "\n";
  for (const std::string& l : b) sb += l + "\n";
  return {sa, sb};
}

std::size_t changed_lines(const std::string& diff) {
  std::size_t n = 0;
  std::istringstream d(diff);
  for (std::string line; std::getline(d, line);) {
    // A removed line starting with "-- " would pass for a header here; generated lines start with
    // w, n or c.
    if ((line[0] == '+' || line[0] == '-') && line.rfind("--- ", 0) != 0 && line.rfind("+++ ", 0) != 0) ++n;
  }
  return n;
}

TEST(UnifiedDiff, AppliedItGivesTheSecondText) {
  std::mt19937 rng(17);
  for (int i = 0; i < 2000; ++i) {
    auto [before, after] = generated_pair(rng);
    std::string diff = unified_diff(before, after, "a", "b");
    // Edits can be none or cancel out. applied() would accept a bare header for such a pair, so
    // the empty diff is checked directly.
    if (before == after) {
      EXPECT_EQ(diff, "");
      continue;
    }
    EXPECT_EQ(applied(before, diff), after) << "before:\n" << before << "diff:\n" << diff;
  }
}

// diff(1) belongs to every Debian system (diffutils is essential).
TEST(UnifiedDiff, ChangesAsFewLinesAsDiffDoes) {
  if (!std::filesystem::exists("/usr/bin/diff")) GTEST_SKIP() << "no /usr/bin/diff to compare with";
  std::mt19937 rng(4);
  TempDir dir;
  for (int i = 0; i < 100; ++i) {
    auto [before, after] = generated_pair(rng);
    dir.write_text("a", before);
    dir.write_text("b", after);
    RunResult r = run_program("/usr/bin/diff", {"-u", "a", "b"}, dir.path());
    // diff exits with 0 for equal files, 1 for different ones and 2 on trouble, so this also
    // catches a failed run.
    ASSERT_EQ(r.status, before == after ? 0 : 1);
    // Only the counts are compared, since equally short diffs can differ in which of several equal
    // lines they remove.
    EXPECT_EQ(changed_lines(unified_diff(before, after, "a", "b")), changed_lines(r.out))
        << "before:\n" << before << "after:\n" << after;
  }
}

}  // namespace
}  // namespace qz::test
