// What QZTBLCHK finds about the links between installed applications, for the tests
// that run installs: after an install that exited 0 and printed no warning there must
// be nothing.
#pragma once

#include <string>

#include "lib/platform/env.h"

namespace qz::test {

// The cross-link lines that the check gives for the product directory of drive d
// (mapped by env, or at root), one to a line; "" when there are none. When the product
// cannot be checked at all, the line that says why.
std::string cross_link_problems(Env& env, char drive = 'C');
std::string cross_link_problems(const std::string& root, char drive = 'C');

// Whether an install's messages hold one of its warnings ("doesn't match", "Block
// reference incorrect").
bool has_warning(const std::string& messages);

}  // namespace qz::test
