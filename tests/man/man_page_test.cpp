// The manual pages against the programs: every message a built program can print
// is shown in its page, mandoc finds nothing to say about any page, and every page
// names the rest of the family. The programs, their pages, their source folders and
// what each declares that it prints come from the build (QZ_MAN_PROGRAMS,
// program_messages.h); the messages from the message tables; the pages are rendered
// with mandoc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/findings.h"
#include "lib/tool/rule_words.h"
#include "lib/tool/tool_messages.h"
#include "program_messages.h"
#include "tests/man/message_templates.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << p;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program of the family that this build makes.
struct program {
  std::string name;
  fs::path sources;  // the folder of its own sources
  fs::path page;
  std::string rule_words;  // the kinds of rule event it prints: "validation,linking"
  std::string library_messages;  // the groups of the library's messages: "lock,notes"
};

std::vector<program> built_programs() {
  std::vector<program> out;
  std::istringstream in(read_file(QZ_MAN_PROGRAMS));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() < 3 || f.size() > 5) continue;
    f.resize(5);  // a line that ends in empty fields
    out.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return out;
}

// Every page under man/, built program or not.
std::vector<fs::path> all_pages() {
  std::vector<fs::path> out;
  for (const fs::directory_entry& e : fs::directory_iterator(QZ_MAN_DIR)) {
    if (e.path().extension() == ".1") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string find_mandoc() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path p = fs::path(dir) / "mandoc";
    if (fs::exists(p)) return p.string();
  }
  return "";
}

#define NEED_MANDOC(mandoc)                                                               \
  const std::string mandoc = find_mandoc();                                               \
  if (mandoc.empty()) GTEST_SKIP() << "mandoc is not installed; .ci/deps installs it, " \
                                      "and without it no page can be rendered or checked"

// A message a program can print, and where its format stands, for the report of one
// that no page shows.
struct found_template {
  std::string text;
  std::string where;
};

bool is_source(const fs::path& p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

std::vector<fs::path> sources_in(const fs::path& folder, bool recursive) {
  std::vector<fs::path> files;
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
  } else {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether a comma-separated list (a column of man_programs.tsv) holds word.
bool lists(const std::string& list, std::string_view word) {
  return ("," + list + ",").find("," + std::string(word) + ",") != std::string::npos;
}

const char* family_name(RuleFamily f) {
  switch (f) {
    case RuleFamily::kValidation:
      return "validation";
    case RuleFamily::kLinking:
      return "linking";
    case RuleFamily::kUnlinking:
      return "unlinking";
    case RuleFamily::kClaiming:
      return "claiming";
    case RuleFamily::kFreeing:
      return "freeing";
  }
  return "";
}

// The program's own tables (QZTBLTXT keeps its reasons in a second one).
std::vector<const program_messages*> own_tables(const program& p) {
  static const std::vector<program_messages> tables = program_message_tables();
  std::vector<const program_messages*> out;
  for (const program_messages& t : tables) {
    if (t.program == p.name) out.push_back(&t);
  }
  return out;
}

// Every message the program can print: its own table's, the library's groups that it
// declares, and the words of the kinds of rule event that it declares.
std::vector<found_template> messages_of(const program& p) {
  std::vector<found_template> out;
  for (const program_messages* own : own_tables(p)) {
    for (std::size_t i = 0; i < own->formats.size(); ++i) {
      out.push_back({std::string(own->formats[i]),
                     std::string(own->table) + ", row " + std::to_string(i + 1)});
    }
  }
  for (const message_group& g : library_message_groups()) {
    if (!lists(p.library_messages, g.name)) continue;
    for (std::size_t i = 0; i < g.formats.size(); ++i) {
      out.push_back({std::string(g.formats[i]), "the library's \"" + std::string(g.name) +
                                                    "\" messages, row " + std::to_string(i + 1)});
    }
  }
  for (const rule_words_row& row : rule_words()) {
    if (!lists(p.rule_words, family_name(row.family))) continue;
    out.push_back({row.format, std::string("lib/tool/rule_words.cpp, the words of a ") +
                                   family_name(row.family) + " event"});
  }
  return out;
}

std::string rendered(const std::string& mandoc, const fs::path& page) {
  RunResult r = run_program(mandoc, {"-T", "ascii", "-O", "width=1000", page.string()}, ".");
  EXPECT_EQ(r.status, 0) << page << ": " << r.err;
  return plain_words(r.out);
}

TEST(ManPages, ShowEveryMessageThatTheirProgramPrints) {
  NEED_MANDOC(mandoc);
  std::vector<program> programs = built_programs();
  ASSERT_FALSE(programs.empty()) << "no program in " << QZ_MAN_PROGRAMS;
  for (const program& p : programs) {
    SCOPED_TRACE(p.name);
    std::string page = rendered(mandoc, p.page);
    EXPECT_FALSE(own_tables(p).empty()) << p.name << " has no message table (QZ_MESSAGE_TABLE)";
    for (const found_template& t : messages_of(p)) {
      EXPECT_TRUE(shows_template(page, t.text))
          << p.page << " does not show the message of " << t.where << ":\n  \"" << t.text
          << "\"";
    }
  }
}

// QZTBLCHK's findings are worded in their own table (check/findings.h), a form per
// kind with {1}, {2}, ... for the values: each, after its severity, is in its page.
TEST(ManPages, QZTBLCHKShowsEveryFindingItCanMake) {
  NEED_MANDOC(mandoc);
  std::vector<program> programs = built_programs();
  auto check = std::find_if(programs.begin(), programs.end(),
                            [](const program& p) { return p.name == "QZTBLCHK"; });
  ASSERT_NE(check, programs.end());
  std::string page = rendered(mandoc, check->page);
  for (int k = 0; k <= static_cast<int>(finding_kind::kNamesFilePresent); ++k) {
    const finding_form& form = form_of(static_cast<finding_kind>(k));
    std::string text = form.level == severity::kProblem ? "problem: " : "note: ";
    for (const char* c = form.text; *c != '\0'; ++c) {
      if (*c == '{' && std::isdigit(static_cast<unsigned char>(c[1])) && c[2] == '}') {
        text += "%s";
        c += 2;
      } else {
        text += *c == '%' ? "%%" : std::string(1, *c);
      }
    }
    EXPECT_TRUE(shows_template(page, text))
        << check->page << " does not show the finding of kind " << k << ":\n  \"" << text << "\"";
  }
}

// Keeps the test above honest: a message printed with a literal format, not through a
// table, would be passed over there.
TEST(ManPages, EveryMessageIsInATable) {
  auto outside = [](const fs::path& f, const std::vector<message_template>& found,
                    const char* how) {
    for (const message_template& t : found) {
      ADD_FAILURE() << f.string() << ":" << t.line << ": \"" << t.text << "\" is " << how
                    << " with a literal format, not one of a message table";
    }
  };
  for (const fs::path& f : sources_in(QZ_LIB_DIR, true)) {
    outside(f, message_templates(read_file(f)), "printed");
  }
  // A program's reasons are printed inside its messages (the library has no such calls
  // but the preview overlay's refuse, whose reasons are its own).
  for (const program& p : built_programs()) {
    for (const fs::path& f : sources_in(p.sources, false)) {
      std::string source = read_file(f);
      outside(f, message_templates(source), "printed");
      outside(f, reason_templates(source), "made a reason");
    }
  }
}

// Keeps the test above honest for the library: every group is some program's.
TEST(ManPages, EveryLibraryMessageGroupIsPrintedBySomeProgram) {
  std::vector<program> programs = built_programs();
  for (const message_group& g : library_message_groups()) {
    bool printed = std::any_of(programs.begin(), programs.end(),
                               [&](const program& p) { return lists(p.library_messages, g.name); });
    EXPECT_TRUE(printed) << "no program's QZ_LIBRARY_MESSAGES names \"" << g.name << "\"";
  }
}

// And for the rules' words: every row is some program's.
TEST(ManPages, EveryRuleEventIsWordedBySomeProgram) {
  std::vector<program> programs = built_programs();
  for (const rule_words_row& row : rule_words()) {
    bool worded = std::any_of(programs.begin(), programs.end(), [&](const program& p) {
      return lists(p.rule_words, family_name(row.family));
    });
    EXPECT_TRUE(worded) << "no program prints \"" << row.format << "\"";
  }
}

TEST(ManPages, MandocFindsNothingToSay) {
  NEED_MANDOC(mandoc);
  std::vector<fs::path> pages = all_pages();
  ASSERT_FALSE(pages.empty());
  std::set<std::string> family;
  for (const fs::path& p : pages) family.insert(p.stem().string());
  for (const fs::path& page : pages) {
    RunResult r = run_program(mandoc, {"-T", "lint", page.string()}, ".");
    // mandoc looks for the pages that an Xr names under /usr/share/man alone (not
    // MANPATH), so what it says of a page of the family depends on what is installed:
    // "referenced manual not found" (a reference named more than once ends in
    // "(n times)") when the package is not, "outdated mandoc.db lacks NAME(1) entry"
    // when its pages are there but not in the index. The pages of the family are this
    // build's, so neither answer about them counts.
    std::istringstream lines(r.out + r.err);
    std::string said;
    for (std::string line; std::getline(lines, line);) {
      std::string tail = "referenced manual not found: Xr ";
      std::size_t at = line.find(tail);
      if (at != std::string::npos) {
        std::string rest = line.substr(at + tail.size());
        std::string name = rest.substr(0, rest.find(' '));
        std::string section = rest.substr(name.size());
        if (family.contains(name) && (section == " 1" || section.rfind(" 1 (", 0) == 0)) continue;
      }
      const std::string outdated = "mandoc: outdated mandoc.db lacks ";
      if (line.rfind(outdated, 0) == 0) {
        std::string rest = line.substr(outdated.size());
        std::string name = rest.substr(0, rest.find('('));
        if (family.contains(name) && rest.substr(name.size()).rfind("(1) entry, ", 0) == 0) continue;
      }
      said += line + "\n";
    }
    EXPECT_EQ(said, "") << page;
    EXPECT_TRUE(r.status == 0 || said.empty()) << page << ": mandoc exit status " << r.status;
  }
}

TEST(ManPages, NameTheWholeFamilyInSeeAlso) {
  std::vector<fs::path> pages = all_pages();
  for (const fs::path& page : pages) {
    std::string text = read_file(page);
    std::size_t at = text.find("\n.Sh SEE ALSO\n");
    ASSERT_NE(at, std::string::npos) << page << " has no SEE ALSO";
    std::string see_also = text.substr(at);
    for (const fs::path& other : pages) {
      if (other == page) continue;
      EXPECT_NE(see_also.find(".Xr " + other.stem().string() + " 1"), std::string::npos)
          << page << " does not name " << other.stem();
    }
  }
}

TEST(ManPages, EveryBuiltProgramHasItsPageNamedForIt) {
  for (const program& p : built_programs()) {
    std::string text = read_file(p.page);
    EXPECT_NE(text.find("\n.Dt " + p.name + " 1\n"), std::string::npos) << p.page;
    EXPECT_NE(text.find("\n.Nm " + p.name + "\n"), std::string::npos) << p.page;
  }
}

}  // namespace
}  // namespace qz::test
