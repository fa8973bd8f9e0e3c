#include "lib/tool/help.h"

#include <cstring>

#include "lib/platform/output.h"

namespace qz {
namespace {

// What every program that speaks DOS paths says of its drives.
#ifdef _WIN32
constexpr char kDosDrives[] =
    "  A DOS path D:\\... is on the drive D: itself, or in the folder that QZ_DRIVE_D\n"
    "  names where that is set (any letter A to Z), as for a product kept in an\n"
    "  emulator's folder. The current drive, the default of /D, is the one whose\n"
    "  folder holds the working directory (the deepest), else C. A drive's folder is\n"
    "  the one that holds QZSYS, never QZSYS itself:\n"
    "    set QZ_DRIVE_D=C:\\DOSBOX\\D    makes D:\\QZSYS the folder C:\\DOSBOX\\D\\QZSYS\n";
#else
constexpr char kDosDrives[] =
    "  A DOS path D:\\... lies in the host directory that QZ_DRIVE_D names (any\n"
    "  letter A to Z). Drive C is the host root / unless QZ_DRIVE_C is set; every\n"
    "  other drive exists only when its variable is set. The current drive, the\n"
    "  default of /D, is the one whose directory holds the working directory (the\n"
    "  deepest), else C. A drive's directory is the one that holds QZSYS, never\n"
    "  QZSYS itself:\n"
    "    export QZ_DRIVE_C=/srv/qz    makes C:\\QZSYS the host directory /srv/qz/QZSYS\n";
#endif

// The parts of every help, in their order; the help and the version are no messages of
// a run, so they are kept out of the calls that print those.
constexpr char kHead[] =
    "%s\n"
    "Usage:\n"
    "%s"
    "  %s /? | --help | --version\n"
    "\n"
    "Arguments and switches:\n"
    "%s"
    "  /?         the usage on standard output and this help on standard error,\n"
    "             exit status %d, as for any command line that %s does not take\n"
    "  --help     this help on standard output, exit status 0\n"
    "  --version  its name and version on standard output, exit status 0\n";
constexpr char kDrivesHeading[] = "\nDrives:\n";
constexpr char kEnvironmentHeading[] = "\nEnvironment:\n";
constexpr char kDriveVariables[] =
    "  QZ_DRIVE_A ... QZ_DRIVE_Z  the host directory that is the root of each drive\n";
constexpr char kQuiet[] =
    "  QZ_QUIET=1   leaves out the notes: the lines on standard error, each beginning\n"
    "               with the program's name, that follow a message of a failure with\n"
    "               the host path used, the system's reason and the fix\n";
constexpr char kNoLock[] =
    "  QZ_NO_LOCK=1 on a file system without locks, go on without the lock instead of\n"
    "               stopping; only when no other run can start there meanwhile\n";
constexpr char kExitStatusHeading[] = "\nExit status:\n";
constexpr char kExampleHeading[] = "\nExample:\n";
constexpr char kVersionLine[] = "%s (qztables) %s\n";

bool is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

}  // namespace

HelpRequest help_request(int argc, char** argv, int first, int last) {
  if (last < 0 || last > argc) last = argc;
  for (int i = first; i < last; ++i) {
    if (is(argv[i], "--help")) return HelpRequest::kHelp;
    if (is(argv[i], "--version")) return HelpRequest::kVersion;
  }
  return HelpRequest::kNone;
}

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (is(argv[i], "/?")) return true;
  }
  return false;
}

void print_help(Output* to, const program_help& h) {
  if (to == nullptr) return;
  print(to, kHead, h.does, h.usage, h.name, h.arguments, h.rejected_status, h.name);
  put(to, kDrivesHeading);
  put(to, h.dos_drives ? kDosDrives : h.drives);
  put(to, kEnvironmentHeading);
  if (h.dos_drives) put(to, kDriveVariables);
  if (h.notes) put(to, kQuiet);
  if (h.lock) put(to, kNoLock);
  put(to, kExitStatusHeading);
  put(to, h.exit_status);
  put(to, kExampleHeading);
  put(to, h.example);
}

void print_version(Output* to, const char* name) {
  print(to, kVersionLine, name, QZ_VERSION);
}

bool answer_help_request(const program_help& h, int argc, char** argv, Output* out,
                         int first, int last) {
  switch (help_request(argc, argv, first, last)) {
    case HelpRequest::kHelp:
      print_help(out, h);
      return true;
    case HelpRequest::kVersion:
      print_version(out, h.name);
      return true;
    case HelpRequest::kNone:
      break;
  }
  return false;
}

}  // namespace qz
