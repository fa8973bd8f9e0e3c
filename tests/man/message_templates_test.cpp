// The reading of message templates from sources and their search in a rendered page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/man/message_templates.h"

namespace qz::test {
namespace {

// Keeps only the texts, in the order found, so that a literal read twice or a stray extra one
// fails a case as surely as a wrong wording.
std::vector<std::string> texts(const std::string& source) {
  std::vector<std::string> out;
  for (const message_template& t : message_templates(source)) out.push_back(t.text);
  return out;
}

// The sources are raw strings, so a \n in them is a backslash and an n, as in a file, while want
// holds the real newline: a match proves that escapes are decoded. One row needs the delimiter x
// because its source holds a parenthesis followed by a quote, which would end a plain raw string.
TEST(MessageTemplates, AreTheLiteralsOfOutputCalls) {
  struct {
    const char* source;
    std::vector<std::string> want;
  } cases[] = {
      {R"(std::fprintf(out, "Write Failure\n");)", {"Write Failure\n"}},
      {R"(fprintf(out, "a %s" "b\n", x);)", {"a %sb\n"}},
      {R"(std::fputs("Usage: X\n"
                     "  more\n", err);)",
       {"Usage: X\n  more\n"}},
      {R"(std::fprintf(o, r ? "Table I/O Error\n" : "Table Format Error\n");)",
       {"Table I/O Error\n", "Table Format Error\n"}},
      // An indent or a bare conversion says nothing.
      {R"(std::fprintf(o, "%sLoading %s ... ", in ? "  " : "", path);)", {"%sLoading %s ... "}},
      {R"(std::fprintf(o, "%s", text);)", {}},
      {R"(printf("No file match in %.1s:\\QZSYS\n", d);)", {"No file match in %.1s:\\QZSYS\n"}},
      {R"(puts("say \"it\"\x21");)", {"say \"it\"!"}},
      // Comments, other calls and character literals are not messages.
      {R"(// std::fprintf(out, "old\n");
          /* fprintf(out, "older\n"); */
          std::snprintf(buf, n, "%s of the record", w);
          char c = '"'; std::fprintf(out, "after\n");)",
       {"after\n"}},
      {R"x(std::fprintf(out, f(")") ? "x y\n" : "z w\n");)x", {"x y\n", "z w\n"}},
      // A call inside another is read on its own.
      {R"(std::fprintf(out, "%s\n", printed("no %s here", w));)", {"no %s here"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(c.source), c.want) << c.source;
  }
}

// A say within a refuse gives its literal once, not once for each call. The last two rows want
// nothing: one takes its format from a table and has no literal, the other calls fprintf, which
// this reader passes over.
TEST(MessageTemplates, OfReasonsAreTheLiteralsOfSayRefuseAndFail) {
  struct {
    const char* source;
    std::vector<std::string> want;
  } cases[] = {
      {R"(refuse(m, line, say("expected %s, found %zu", w.c_str(), n));)",
       {"expected %s, found %zu"}},
      {R"(return refuse(m, line, "expected a block statement before member");)",
       {"expected a block statement before member"}},
      {R"(std::string what = say("field %zu of file %zu", j, k);)", {"field %zu of file %zu"}},
      {R"(return r.fail("zero or computed");)", {"zero or computed"}},
      {R"(return refuse(m, line, say(format_of(kTextReasons, TextReason::kOnce), w, n));)", {}},
      {R"(std::fprintf(out, "Write Failure\n");)", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const message_template& t : reason_templates(c.source)) got.push_back(t.text);
    EXPECT_EQ(got, c.want) << c.source;
  }
}

TEST(MessageTemplates, KnowTheLineOfTheirFirstLiteral) {
  std::vector<message_template> t = message_templates("int a;\n\nstd::fprintf(out,\n  \"x\\n\");\n");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].line, 4);
}

TEST(MessageTemplates, AreFoundInAPageWithWordsForTheirConversions) {
  // F, backspace, F is a bold F; underscore, backspace, p is an underlined p. The last sentence
  // breaks between "other" and "block", so its template matches only once white space is reduced.
  const std::string page =
      "DIAGNOSTICS\n     F\bFi\bil\ble\be:\b: _\bp_\ba_\bt_\bh missing or no access.\n"
      "     Can't find file: QZTABTAB.yyy\n"
      "           Loading C:\\QZSYS\\QZARTABL.LD4 ... loaded\n"
      "     xx not found. Specify table number with the /N option.\n"
      "     Table: name Block: b. Reference to other\n     block is 0.\n";
  // In the Table row %.20s takes the word "name" and %u takes "b", the full stop after it being
  // the template's own.
  struct {
    const char* templ;
    bool shown;
  } cases[] = {
      {"File: %s missing or no access.\n", true},
      {"Can't find file: QZTABTAB.%.3s\n", true},
      {"Can't find file: QZTABTAB.\n", true},
      {"%sLoading %s ... ", true},
      {"loaded\n", true},
      {"%.2s not found.  Specify table number with the /N option.\n", true},
      {"Table: %.20s Block: %u. Reference to other block is 0.\n", true},
      {"File: %s missing.\n", false},
      {"%s Table I/O Error\n", false},
      // A conversion between blanks stands for a word, not for nothing.
      {"Specify %s table number\n", false},
      {"Specify table %u number\n", false},
      {"100%% sure %s\n", false},
      // The last word of a sentence is no placeholder.
      {"%s Can't find file\n", false},
      {"%s Reference to other block is 0.\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shows_template(page, c.templ), c.shown) << c.templ;
  }
}

}  // namespace
}  // namespace qz::test
