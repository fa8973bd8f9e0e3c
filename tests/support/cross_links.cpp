/*
 * Reduces a full product check to its findings about cross links, and recognises in an install's
 * messages the warnings that may explain them.
 */
#include "tests/support/cross_links.h"

#include "check/check.h"
#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"

namespace qz::test {

std::string cross_link_problems(Env& env, char drive) {
  Dos dos(env);
  product_check c = check_product(dos, drive, "");
  // The failure is returned as a line, so a product that could not be checked never looks like one
  // without problems.
  if (!c.checked) return c.failure + "\n";
  std::string lines;
  for (const finding& f : c.findings) {
    if (is_cross_link(f.kind)) lines += finding_line(f) + "\n";
  }
  return lines;
}

std::string cross_link_problems(const std::string& root, char drive) {
  DriveEnv env;
  env.set_drive(drive, root);
  return cross_link_problems(env, drive);
}

bool has_warning(const std::string& messages) {
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    // The last line may lack its newline.
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    if (line.rfind("  Block: ", 0) == 0 ||
        line.find(". Block reference incorrect. ") != std::string::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace qz::test
