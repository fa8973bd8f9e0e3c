// QZTBLDEL xx yyy /Dd: frees the slot of application xx in QZTABTAB.yyy in the current
// directory, reading the installed table of tables when that copy does not exist yet.
#pragma once

#include <cstdio>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"

namespace qz {

// The whole run; argv's prefix, extension and drive are upper-cased in place. The notes
// that follow failure messages and the help of /? and --help go to err (nullptr:
// neither). Its exit status: 0 after a complete run, 1 on every other path.
[[nodiscard]] int delete_main(int argc, char** argv, Dos& dos, Output* out, Output* err = nullptr);

}  // namespace qz
