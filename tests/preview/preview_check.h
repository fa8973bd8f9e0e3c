// Previews against real runs. A case lays out files below a root, which is drive C;
// the preview runs on one copy and the previewed tool itself on another.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/product_dir.h"
#include "text/table_text.h"

namespace qz::test {

using Files = std::map<std::string, Bytes>;  // path below the root -> bytes

struct PreviewCase {
  std::string name;
  Files files;                                    // the product and its neighbours
  std::vector<std::vector<std::string>> earlier;  // real runs on both copies first: tool, arguments
  std::vector<std::string> read_only;             // made read-only after them
  std::vector<std::string> command;               // QZTBLPRV's arguments: the tool, its arguments
  std::string cwd = ".";                          // where both run, below the root
  std::string redirected;                         // the file the run writes its messages into
  // QZTBLTXT /A: the kind of table it writes, which the preview shows under the host
  // path of the file in the preview's copy.
  std::optional<table_kind> written_table;
};

inline std::ostream& operator<<(std::ostream& os, const PreviewCase& c) { return os << c.name; }

// The built program of a tool named in any letter case.
std::string tool_program(const std::string& name);

// Runs program with args in cwd below root, with drive C at root and no other drive.
RunResult run_in(const TempDir& root, const std::string& program,
                 const std::vector<std::string>& args, const std::string& cwd = ".");

// Lays out the case's files below dir and makes its earlier runs.
void lay_out(const TempDir& dir, const PreviewCase& c);

// What QZTBLPRV must print for a run that printed `printed` (with what it wrote into its
// redirected file) and changed the files `before` into `after`; with written_table, each
// named by its host path below host_root and shown as a table of that kind.
std::string expected_preview(const std::string& printed, const Files& before, const Files& after,
                             const std::optional<table_kind>& written_table = std::nullopt,
                             const std::string& host_root = "");

// The preview leaves its copy exactly as it was, hidden files included, and prints what
// the real run printed, then the files it changed as their diffs show them; the tool's
// notes on standard error and its status are the real run's.
void check_preview(const PreviewCase& c);

}  // namespace qz::test
