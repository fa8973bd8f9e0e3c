#include "tests/text/text_checks.h"

#include <gtest/gtest.h>

#include "lib/format/bytes.h"

namespace qz::test {

const TableSpec& two_files() {
  static const TableSpec table{
      "ALPHA",
      1,
      {{Field(1), Field(2, kNoAdd), Field(0)}, {Field(1), Field(3)}},
      {Block{{1, 1, 1}, {1, 2, 1}, {2, 3, 1, true}}, Ref(2, 4), Block{{1, 2, 2}}}};
  return table;
}

Bytes plus(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

void set_word(table_file& t, int at, int value) {
  put16(&t.image[at], static_cast<std::uint16_t>(value));
}

std::string expect_round_trip(const std::vector<std::uint8_t>& file, table_kind kind) {
  table_text printed = print_table_text(file, kind);
  EXPECT_EQ(printed.fault, "") << printed.text;
  table_assembly assembled = assemble_table_text(printed.text, kind);
  EXPECT_EQ(assembled.error, "") << "line " << assembled.line << " of\n" << printed.text;
  EXPECT_EQ(assembled.file, writer_bytes(load_table_bytes(file), kind)) << printed.text;
  if (printed.notes.empty()) {
    EXPECT_EQ(assembled.file, file) << printed.text;
  }
  table_text again = print_table_text(assembled.file, kind);
  EXPECT_EQ(again.text, printed.text);
  EXPECT_TRUE(again.notes.empty());
  return printed.text;
}

std::vector<std::string> statements_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace qz::test
