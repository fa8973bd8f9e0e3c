// The standard streams of a program, made safe before it opens anything, and the one
// check that what it printed was written.
#pragma once

#include "lib/platform/output.h"

namespace qz {

// Called first thing in main: opens /dev/null onto each of descriptors 0 to 2 that is
// closed, so that no file the program opens later takes the number of a standard
// stream (and gets its messages). false when that cannot be done; the program then
// ends with status 1 before it touches anything.
[[nodiscard]] bool guard_standard_descriptors();

// The arguments of main as the programs take them: on POSIX hosts argc and argv as
// they are; on Windows the wide command line (GetCommandLineW), split as the C library
// splits it, in the OEM code page, so that a name typed is the name DOS wrote. What
// *argv points at lives as long as the process.
void program_arguments(int* argc, char*** argv);

// The output of descriptor 1 or 2: stdout or stderr, or, when that descriptor was
// closed when the program started, one on which every write fails, so that messages
// printed there count as lost. Lives as long as the program.
Output* standard_stream(int fd);

// Closes an output the program printed its messages into; false when some of them
// could not be written: an error at a write, at the last flush or at the close.
[[nodiscard]] bool close_output(Output* out);

}  // namespace qz
