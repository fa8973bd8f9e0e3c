#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lib/format/bytes.h"
#include "lib/platform/dos.h"
#include "lib/rules/validate.h"
#include "lib/table/table_of_tables.h"
#include "lib/tool/rule_words.h"
#include "text/table_text.h"
#include "text/text_form.h"
#include "text/assembly.h"

namespace qz {
namespace {

using namespace assembly;

// The error that fails validate_table, the last event it tells; nothing when it passes.
[[nodiscard]] std::optional<rule_event> validation_error(table_file& t) {
  rule_event_keeper told;
  if (validate_table(t, 0, &told) || told.events.empty()) return std::nullopt;
  return told.events.back();
}

// Whether the event tells a field by its descriptor (else an entry of a block).
[[nodiscard]] bool tells_a_field(RuleEvent kind) {
  return kind == RuleEvent::kBlockNumberTooLarge || kind == RuleEvent::kNoAddFieldListed ||
         kind == RuleEvent::kFieldNotListed;
}

// The file whose entry or field list makes the layout fault: the first n for which the
// table cut down to its first n files has that fault.
int layout_fault_line(const application_text& a, table_file& t, int fallback) {
  // The count in the image is changed for the trials and put back before returning, so the caller
  // gets its table as it was.
  std::uint8_t count[2] = {t.image[kFileCountAt], t.image[kFileCountAt + 1]};
  int line = fallback;
  for (std::size_t n = 1; n <= a.files.size(); ++n) {
    // Files are added back one by one, and the first count that shows a fault blames its last
    // file. If no count does, the fault lies elsewhere and the fallback line stays.
    put16(&t.image[kFileCountAt], static_cast<std::uint16_t>(n));
    if (table_layout_fault(t) != nullptr) {
      const file_text& f = a.files[n - 1];
      line = f.list_line ? f.list_line : f.line;
      break;
    }
  }
  t.image[kFileCountAt] = count[0];
  t.image[kFileCountAt + 1] = count[1];
  return line;
}

// The load checks that the install and remove tools make, then validate_table; the
// first that fails is told in the tools' words with the line it comes from.
void check_application(const application_text& a, const table_file& built,
                       const std::vector<int>& byte_lines, int fallback, table_assembly& out) {
  auto t = std::make_unique<table_file>(built);
  if (const char* fault = table_layout_fault(*t)) {
    out.refused_line = layout_fault_line(a, *t, a.blocks_line ? a.blocks_line : fallback);
    out.refusal = say(format_of(kTextReasons, TextReason::kFormatError), fault);
    return;
  }
  index_blocks(*t);
  std::optional<rule_event> error = validation_error(*t);
  if (!error) return;
  int line = 0;
  if (error->at != kNone) {
    // A field is told by its block byte, an entry by its first byte.
    std::size_t k =
        static_cast<std::size_t>(error->at) + (tells_a_field(error->kind) ? kBlockByteAt : 0);
    if (k < byte_lines.size()) line = byte_lines[k];
  }
  out.refused_line = line != 0 ? line : fallback;
  out.refusal = say(format_of(kTextReasons, TextReason::kToolsRefuse), rule_text(*error).c_str());
}

// Slots 1 to 31 as far as the table holds them: each free or holding a prefix as the
// tools store it, and no prefix in two of them.
void check_slots(const slots_text& st, table_assembly& out) {
  unsigned slots = static_cast<unsigned>(std::min<std::size_t>(kSlotCount, st.slot_lines.size()));
  const std::uint8_t* im = st.bytes.data();
  for (unsigned k = 1; k <= slots; ++k) {
    if (slot_is_free(im, k)) continue;
    const std::uint8_t* p = im + slot_offset(k);
    std::string two(reinterpret_cast<const char*>(p), 2);
    std::string why;
    if (!is_dos_name_char(p[0]) || !is_dos_name_char(p[1])) {
      why = say(format_of(kTextReasons, TextReason::kSlotNotPrefix), k, shown(two).c_str());
    } else if (two[0] != dos_upper(two[0]) || two[1] != dos_upper(two[1])) {
      why = say(format_of(kTextReasons, TextReason::kSlotNotCapitals), k, shown(two).c_str());
    }
    for (unsigned j = 1; why.empty() && j < k; ++j) {
      if (slot_holds(im, j, two.c_str(), LetterCase::kExact)) {
        why = say(format_of(kTextReasons, TextReason::kSlotTwice), shown(two).c_str(), j, k, j,
                  two.c_str());
      }
    }
    if (!why.empty()) {
      out.refused_line = st.slot_lines[k - 1];
      out.refusal = say(format_of(kTextReasons, TextReason::kToolsMisread), why.c_str());
      return;
    }
  }
}

}  // namespace

table_assembly assemble_table_text(std::string_view text, table_kind kind, bool forced) {
  table_assembly out;
  auto fail = [&](const mistake& m) {
    out.line = m.line;
    out.error = m.what;
    return out;
  };
  // The lines into statements. Mistakes in their words wait until the text is known to
  // be whole, so that a text cut inside a line is told as cut.
  std::vector<statement> statements;
  std::optional<mistake> first_mistake, error_line;
  int kind_line = 0;
  int line = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // left by some editors
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string_view::npos) to = text.size();
    statement s;
    s.line = ++line;
    mistake m;
    bool ok = split_line(text.substr(from, to - from), line, s.words, m);
    from = to + 1;
    if (ok && s.words.empty()) continue;
    const token* key = ok ? &s.words[0] : nullptr;
    if (ok && key->quoted) {
      ok = refuse(m, line, text_of(kTextReasons, TextReason::kQuotedStatement));
    } else if (ok && (key->text == "error" || key->text == "error:")) {
      if (!error_line) {
        error_line = mistake{line, text_of(kTextReasons, TextReason::kErrorLine)};
      }
      continue;
    } else if (ok && key->text == "kind") {
      words_reader r(s, m);
      table_kind said = kind;
      ok = once(kind_line, s, m);
      if (ok && r.take(kApplicationWord))
        said = table_kind::kApplication;
      else if (ok && r.take(kTableOfTablesWord))
        said = table_kind::kTableOfTables;
      else if (ok)
        ok = r.fail(text_of(kTextReasons, TextReason::kKindWord));
      ok = ok && r.end();
      if (ok && forced && said != kind) {
        const char* want = kind == table_kind::kApplication ? kApplicationWord : kTableOfTablesWord;
        const char* found =
            said == table_kind::kApplication ? kApplicationWord : kTableOfTablesWord;
        ok = refuse(m, line, say(format_of(kTextReasons, TextReason::kKindAsked), want, found));
      }
      kind = said;
    }
    if (!ok) {
      if (!first_mistake) first_mistake = m;
      s.faulty = true;
    }
    statements.push_back(std::move(s));
  }

  if (error_line) return fail(*error_line);
  // An empty text is far more likely a failed pipe or the wrong file than a table.
  if (statements.empty()) {
    return fail({line > 0 ? line : 1, text_of(kTextReasons, TextReason::kNoStatements)});
  }
  std::size_t end_at = 0;
  auto is_end = [](const statement& s) { return !s.faulty && s.words[0].text == kEndWord; };
  while (end_at < statements.size() && !is_end(statements[end_at])) ++end_at;
  if (end_at == statements.size()) {
    return fail({line, say(format_of(kTextReasons, TextReason::kNoEndLine), end_form(kind))});
  }
  if (end_at + 1 < statements.size()) {
    const statement& after = statements[end_at + 1];
    std::string found = after.faulty ? ""
                                     : say(format_of(kTextReasons, TextReason::kFoundAfter),
                                           shown(after.words[0].text).c_str());
    return fail({after.line, say(format_of(kTextReasons, TextReason::kAfterEndLine),
                                 statements[end_at].line, found.c_str())});
  }
  if (first_mistake) return fail(*first_mistake);

  mistake m;
  end_text end;
  if (!read_end(statements.back(), kind, end, m)) return fail(m);
  statements.pop_back();
  load_facts facts;
  application_text a;
  slots_text st;
  for (const statement& s : statements) {
    if (s.words[0].text == "kind") continue;
    bool handled = false;
    bool ok = read_load_fact(s, facts, m, handled);
    if (ok && !handled) {
      ok = kind == table_kind::kApplication ? read_application_statement(s, a, m)
                                            : read_slot_statement(s, st, m);
    }
    if (!ok) return fail(m);
  }
  auto t = std::make_unique<table_file>();
  std::vector<int> byte_lines;
  bool ok = false;
  // The end line's counts, then the statements whose loss would change the table unseen.
  if (kind == table_kind::kApplication) {
    std::size_t fields = 0, members = 0;
    for (const file_text& f : a.files) fields += f.fields.size();
    for (const block_text& b : a.blocks) members += b.reference ? 0 : b.entries.size();
    ok = build_application(a, facts, line, *t, byte_lines, m) &&
         count_holds(m, end, "file", end.files, a.files.size()) &&
         count_holds(m, end, "field", end.fields, fields) &&
         count_holds(m, end, "block", end.blocks, a.blocks.size()) &&
         (!end.whole || (count_holds(m, end, "member", end.members, members) &&
                         count_holds(m, end, "raw line", end.raws, a.raw.size()))) &&
         statement_given(m, end, kind, "end-record", facts.end_line) &&
         statement_given(m, end, kind, "name", a.name_line) &&
         statement_given(m, end, kind, "table-number", a.number_line) &&
         statement_given(m, end, kind, "blocks", a.blocks_statement);
  } else {
    ok = build_table_of_tables(st, facts, *t, m) &&
         count_holds(m, end, "slot", end.slots, st.slot_lines.size()) &&
         (!end.whole || count_holds(m, end, "rest line", end.rests, st.rest_line != 0 ? 1 : 0)) &&
         statement_given(m, end, kind, "base", facts.base_line) &&
         statement_given(m, end, kind, "end-record", facts.end_line);
  }
  if (!ok) return fail(m);
  std::uint16_t count = t->top > t->base ? static_cast<std::uint16_t>(t->top - t->base) : 0;
  out.file = encode_load_file(t->image.data(), count, t->base, t->has_end, t->end_value,
                              facts.checks);
  if (kind == table_kind::kApplication)
    check_application(a, *t, byte_lines, end.line, out);
  else
    check_slots(st, out);
  return out;
}

}  // namespace qz
