// Checks shared by the tests of the text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_text.h"

namespace qz::test {

// Prints file, assembles the text and prints the result again: the tools must load the
// file, the assembled file must be what the tools' writer stores for it, and the second
// text must equal the first. Gives the text.
std::string expect_round_trip(const std::vector<std::uint8_t>& file, table_kind kind);

// The lines of a text, without comments and blank lines.
std::vector<std::string> statements_of(const std::string& text);

}  // namespace qz::test
