/*
 * Calls a tool's main function inside the test process, with a C-style argument vector and
 * in-memory streams, and collects its status and output. The text tool works on the Env directly,
 * while the others share one path through a Dos built for the run.
 */
#include "tests/support/tool_run.h"

#include <optional>

#include "delete/delete_tool.h"
#include "install/install_tool.h"
#include "lib/platform/dos.h"
#include "remove/remove_tool.h"
#include "tests/support/capture.h"
#include "tests/support/host_fixture.h"
#include "text/text_tool.h"
#include "undo/undo_tool.h"

namespace qz::test {

RunResult run_tool(Tool tool, Env& env, std::vector<std::string> args, const std::string& cwd) {
  // Indexed by the value of Tool, so the names must stay in the order of that enum.
  static const char* const kNames[] = {"QZTBLINS", "QZTBLREM", "QZTBLDEL", "QZTBLTXT",
                                       "QZTBLUND"};
  args.insert(args.begin(), kNames[static_cast<int>(tool)]);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so the program name has to be inserted before this.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  Captured out;
  Captured err;
  RunResult r;
  {
    // Declared before the Dos, so it is destroyed after it: the Dos finishes while the process is
    // still in cwd.
    std::optional<CwdGuard> here;
    if (!cwd.empty()) here.emplace(cwd);
    if (tool == Tool::kText) {
      r.status = text_main(argc, argv.data(), env, out.stream(), err.stream());
    } else {
      Dos dos(env);  // goes, with its lock, before the next run
      switch (tool) {
        case Tool::kInstall:
          r.status = install_main(argc, argv.data(), dos, out.stream(), err.stream());
          break;
        case Tool::kRemove:
          r.status = remove_main(argc, argv.data(), dos, out.stream(), err.stream());
          break;
        case Tool::kUndo:
          r.status = undo_main(argc, argv.data(), dos, out.stream(), err.stream());
          break;
        // Only kDelete arrives here, as kText was handled above.
        default:
          r.status = delete_main(argc, argv.data(), dos, out.stream(), err.stream());
          break;
      }
    }
  }
  r.out = out.take();
  r.err = err.take();
  return r;
}

std::string program_of(Tool tool) {
  switch (tool) {
    case Tool::kInstall:
      return QZTBLINS_PATH;
    case Tool::kRemove:
      return QZTBLREM_PATH;
    case Tool::kText:
      return QZTBLTXT_PATH;
    case Tool::kUndo:
      return QZTBLUND_PATH;
    case Tool::kDelete:
      break;
  }
  return QZTBLDEL_PATH;
}

}  // namespace qz::test
