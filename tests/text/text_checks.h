// Checks shared by the tests of the text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"
#include "text/table_text.h"

namespace qz::test {

// Two files and three blocks: header 26 bytes, directory up to 206, file 1's field list
// at 206 (3 fields), file 2's at 230 (2 fields), block area at 246 with block 1 (3
// entries), block 2 (a reference) and block 3 (1 entry); top 261. Its file is one
// record of 267 bytes.
const TableSpec& two_files();

Bytes plus(Bytes b, const Bytes& more);
void set_word(table_file& t, int at, int value);

// Whether the install and remove tools would load the table (table_format_fault,
// table_layout_fault) and validate_table pass it.
bool tools_accept(const table_file& loaded);

// Prints file, assembles the text and prints the result again: the tools must load the
// file, the assembled file must be what the tools' writer stores for it, and the second
// text must equal the first; an application table's text is refused (with /F to write
// it) exactly when the tools' load checks or validate_table refuse the table. Gives
// the text.
std::string expect_round_trip(const std::vector<std::uint8_t>& file, table_kind kind);

// Whole texts of tables the tools would refuse: each assembles, with the refusal in the
// tools' words and the line it comes from.
struct RefusalCase {
  const char* name;
  std::string text;
  int line;             // the statement the refusal comes from
  std::string refusal;  // exactly
  table_kind kind = table_kind::kApplication;
};

const std::vector<RefusalCase>& refusal_cases();

// The lines of a text, without comments and blank lines.
std::vector<std::string> statements_of(const std::string& text);

}  // namespace qz::test
