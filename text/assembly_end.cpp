// The end line: its counts of what the text lists, and the statements it makes sure of.
#include "lib/table/table_layout.h"
#include "lib/table/table_of_tables.h"
#include "text/assembly.h"

namespace qz::assembly {

const char* end_form(table_kind kind) {
  return kind == table_kind::kApplication ? "\"end files N fields N blocks N members N raw N\""
                                          : "\"end slots N rest N\"";
}

bool read_end(const statement& s, table_kind kind, end_text& e, mistake& m) {
  words_reader r(s, m);
  e.line = s.line;
  // Without the counts of the lines that no other count sees: an earlier QZTBLTXT's.
  if (kind == table_kind::kTableOfTables) {
    if (!r.expect("slots") ||
        !r.number_in("a count of slots", 0, kImageSize / kSlotSize, e.slots)) {
      return false;
    }
    if (r.at_end()) return true;
    e.whole = true;
    return (r.take("rest") || r.fail(text_of(kTextReasons, TextReason::kRestOrEnd))) &&
           r.number_in("a count of rest lines", 0, 1, e.rests) && r.end();
  }
  if (!r.expect("files") || !r.number_in("a count of files", 0, 32767, e.files) ||
      !r.expect("fields") || !r.number_in("a count of fields", 0, 9999999, e.fields) ||
      !r.expect("blocks") || !r.number_in("a count of blocks", 0, kImageSize, e.blocks)) {
    return false;
  }
  if (r.at_end()) return true;
  e.whole = true;
  return (r.take("members") || r.fail(text_of(kTextReasons, TextReason::kMembersOrEnd))) &&
         r.number_in("a count of members", 0, kImageSize, e.members) && r.expect("raw") &&
         r.number_in("a count of raw lines", 0, kImageSize, e.raws) && r.end();
}

// A count of the end line against the statements the text holds.
bool count_holds(mistake& m, const end_text& e, const char* what, long said, std::size_t listed) {
  if (said == static_cast<long>(listed)) return true;
  const char* plural = said == 1 ? "" : "s";
  return refuse(m, e.line,
                say(format_of(kTextReasons, TextReason::kCountHolds), said, what, plural, listed));
}

bool statement_given(mistake& m, const end_text& e, table_kind kind, const char* what, int line) {
  if (line != 0) return true;
  const char* article = what[0] == 'e' ? "an" : "a";
  const char* table = kind == table_kind::kApplication ? "application table" : "table of tables";
  return refuse(m, e.line,
                say(format_of(kTextReasons, TextReason::kStatementGiven), article, what, table));
}

}  // namespace qz::assembly
