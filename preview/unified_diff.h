// Unified diffs of two texts, in the form that patch, pagers and diff viewers read:
//
//   --- FROM
//   +++ TO
//   @@ -a,b +c,d @@
//    a line in both
//   -a line only before
//   +a line only after
//
// Each hunk holds three lines of context on either side of its changes; changes fewer
// than seven unchanged lines apart share a hunk. The edit script is the diff
// library's (libdtl, shortest edit script); a change lists its removed lines before
// its added ones. A last line without a line end is followed by
// "\ No newline at end of file".
#pragma once

#include <string>
#include <string_view>

namespace qz {

constexpr int kDiffContext = 3;

// "" when the texts are equal. An empty `from` or `to` label stands for no file
// ("/dev/null"); its hunk numbers start at line 0.
std::string unified_diff(std::string_view before, std::string_view after, std::string_view from,
                         std::string_view to);

}  // namespace qz
