#include "preview/unified_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qz {
namespace {

// The lines of a text, each with its line end; the last may have none.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

using Step = std::pair<std::string, dtl::elemInfo>;

bool is_common(const Step& s) { return s.second.type == dtl::SES_COMMON; }

// "a,b" as the hunk header gives a range: b lines from line a; one line is "a" alone,
// and no line is the line before.
std::string range(std::size_t first, std::size_t count) {
  std::size_t start = count == 0 ? first : first + 1;
  if (count == 1) return std::to_string(start);
  return std::to_string(start) + "," + std::to_string(count);
}

void add_line(std::string& out, char mark, const std::string& line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, std::string_view from,
                         std::string_view to) {
  std::vector<std::string> a = lines_of(before);
  std::vector<std::string> b = lines_of(after);
  dtl::Diff<std::string> diff(a, b, true);  // a change's removed lines first
  diff.compose();
  const std::vector<Step> steps = diff.getSes().getSequence();
  const std::size_t n = steps.size();
  std::string out;
  std::size_t i = 0;        // where the next hunk may begin
  std::size_t line_a = 0;   // lines of a before steps[i]
  std::size_t line_b = 0;
  while (true) {
    std::size_t change = i;
    while (change < n && is_common(steps[change])) ++change;
    if (change == n) break;
    // The hunk: context before, then changes and the unchanged runs between them that
    // are short enough to join, then context after.
    std::size_t start = change - std::min<std::size_t>(change - i, kDiffContext);
    std::size_t end = change;
    for (std::size_t j = change; j < n;) {
      if (!is_common(steps[j])) {
        end = ++j;
        continue;
      }
      std::size_t run = j;
      while (run < n && is_common(steps[run])) ++run;
      if (run == n || run - j > 2 * static_cast<std::size_t>(kDiffContext)) break;
      j = run;
    }
    std::size_t stop = std::min(n, end + kDiffContext);
    for (std::size_t k = i; k < start; ++k) {
      ++line_a;
      ++line_b;
    }
    std::size_t count_a = 0;
    std::size_t count_b = 0;
    for (std::size_t k = start; k < stop; ++k) {
      if (steps[k].second.type != dtl::SES_ADD) ++count_a;
      if (steps[k].second.type != dtl::SES_DELETE) ++count_b;
    }
    if (out.empty()) {
      out += "--- " + std::string(from) + "\n";
      out += "+++ " + std::string(to) + "\n";
    }
    out += "@@ -" + range(line_a, count_a) + " +" + range(line_b, count_b) + " @@\n";
    for (std::size_t k = start; k < stop; ++k) {
      const Step& s = steps[k];
      add_line(out, s.second.type == dtl::SES_ADD ? '+' : s.second.type == dtl::SES_DELETE ? '-' : ' ',
               s.first);
    }
    line_a += count_a;
    line_b += count_b;
    i = stop;
  }
  return out;
}

}  // namespace qz
