// The manual pages against the programs: every message a built program can print
// is shown in its page, mandoc finds nothing to say about any page, and every page
// names the rest of the family. The programs, their pages and their source folders
// come from the build (QZ_MAN_PROGRAMS); the pages are rendered with mandoc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/tool/rule_words.h"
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
  fs::path binary;
  fs::path sources;  // the folder of its own sources
  fs::path page;
  std::string rule_words;  // the kinds of rule event it prints: "validation,linking"
};

std::vector<program> built_programs() {
  std::vector<program> out;
  std::istringstream in(read_file(QZ_MAN_PROGRAMS));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() == 4) f.emplace_back();  // a line that ends in an empty field
    if (f.size() == 5) out.push_back({f[0], f[1], f[2], f[3], f[4]});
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

// Where a message comes from, for the report of one that no page shows.
struct found_template {
  std::string text;
  std::string where;  // file:line
};

bool is_source(const fs::path& p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

std::vector<found_template> templates_in(const fs::path& folder, bool recursive) {
  std::vector<fs::path> files;
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
  } else {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<found_template> out;
  for (const fs::path& f : files) {
    for (const message_template& t : message_templates(read_file(f))) {
      out.push_back({t.text, f.string() + ":" + std::to_string(t.line)});
    }
  }
  return out;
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

// The rows of the tools' words for the rules' events that a program prints, by the
// kinds of event it declares.
std::vector<found_template> rule_words_of(const program& p) {
  std::vector<found_template> out;
  std::string kinds = "," + p.rule_words + ",";
  for (const rule_words_row& row : rule_words()) {
    if (kinds.find(std::string(",") + family_name(row.family) + ",") == std::string::npos) continue;
    out.push_back({row.format, std::string("lib/tool/rule_words.cpp, the words of a ") +
                                   family_name(row.family) + " event"});
  }
  return out;
}

// The library's other messages are printed by the programs that link the code holding
// them; a program holds each of its format strings as it stands in the source.
bool binary_holds(const std::string& binary, const std::string& text) {
  return binary.find(text) != std::string::npos;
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
  std::vector<found_template> library = templates_in(QZ_LIB_DIR, true);
  for (const program& p : programs) {
    SCOPED_TRACE(p.name);
    std::string page = rendered(mandoc, p.page);
    std::string binary = read_file(p.binary);
    std::vector<found_template> own = templates_in(p.sources, false);
    EXPECT_FALSE(own.empty()) << p.name << ": no message found in " << p.sources;
    for (const found_template& t : library) {
      if (binary_holds(binary, t.text)) own.push_back(t);
    }
    for (const found_template& t : rule_words_of(p)) own.push_back(t);
    for (const found_template& t : own) {
      EXPECT_TRUE(shows_template(page, t.text))
          << p.page << " does not show the message of " << t.where << ":\n  \"" << t.text
          << "\"";
    }
  }
}

// Keeps the test above honest: a library message that no program's binary holds
// (because a compiler wrote it differently) would be passed over silently there.
TEST(ManPages, EveryLibraryMessageIsInSomeProgram) {
  std::vector<program> programs = built_programs();
  std::vector<std::string> binaries;
  for (const program& p : programs) binaries.push_back(read_file(p.binary));
  for (const found_template& t : templates_in(QZ_LIB_DIR, true)) {
    bool held = std::any_of(binaries.begin(), binaries.end(),
                            [&](const std::string& b) { return binary_holds(b, t.text); });
    EXPECT_TRUE(held) << t.where << ": \"" << t.text << "\" is in no program's binary";
  }
}

// Keeps the test above honest for the rules' words: every row is some program's.
TEST(ManPages, EveryRuleEventIsWordedBySomeProgram) {
  std::vector<program> programs = built_programs();
  for (const rule_words_row& row : rule_words()) {
    bool worded = std::any_of(programs.begin(), programs.end(), [&](const program& p) {
      return ("," + p.rule_words + ",").find(std::string(",") + family_name(row.family) + ",") !=
             std::string::npos;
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
