// The five programs run in process, over a file layer of the test's choosing, their
// output captured; and the built programs, for the tests that start them.
#pragma once

#include <string>
#include <vector>

#include "lib/platform/env.h"
#include "tests/support/product_dir.h"

namespace qz::test {

enum class Tool { kInstall, kRemove, kDelete, kText, kUndo };

// The tool's main with argv[0] its name and then args, over env, in the directory cwd
// when one is given (the working directory is put back afterwards). The DOS tools get
// a Dos of their own, which goes with its locks before the call returns. Standard
// output and standard error are captured.
RunResult run_tool(Tool tool, Env& env, std::vector<std::string> args, const std::string& cwd = "");

// The built program of tool.
std::string program_of(Tool tool);

}  // namespace qz::test
