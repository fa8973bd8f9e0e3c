/*
 * Turns a failed file call, a refused table or a rejected command line into one-line explanations
 * on the error stream. The caller builds a HostNotes with host_notes and passes it to the note
 * functions, which pick a row of kHostNotes, fill it in and send it through host_note. Paths are
 * first mapped from DOS to host form, and the outcome of that mapping decides which explanation
 * fits. A null err in HostNotes is the shared off switch.
 */
#include "lib/tool/host_note.h"

#include <cerrno>
#include <cstdarg>

#include "lib/format/bytes.h"
#include "lib/tool/tool_messages.h"

namespace qz {

using enum HostNote;

namespace {

// An explicit letter wins; otherwise the current drive, counted from 1, is used: 3 gives 'C'.
char drive_of(Dos& dos, const char* dos_path) {
  if (dos_path[0] != '\0' && dos_path[1] == ':') return dos_upper(dos_path[0]);
  return static_cast<char>('A' + dos.current_drive() - 1);
}

// The host path of a DOS path, made absolute: a note is read where the run was not.
std::string absolute_host_path(Dos& dos, const char* dos_path) {
  std::string host = dos.host_path(dos_path);
  if (host.empty() || host[0] == '/') return host;
  // "./" goes before the join: "./c/X" under /home/u gives /home/u/c/X.
  if (host.rfind("./", 0) == 0) host.erase(0, 2);
  std::string here = dos.env().cwd();
  if (host == ".") return here;
  return here == "/" ? "/" + host : here + "/" + host;
}

// Whether a DOS path lies in the product directory: "D:\QZSYS" or "\QZSYS", or below.
bool in_product_directory(const char* dos_path) {
  const char* rest = dos_path[0] != '\0' && dos_path[1] == ':' ? dos_path + 2 : dos_path;
  if (rest[0] != '\\' && rest[0] != '/') return false;
  for (const char* c = "QZSYS"; *c != '\0'; ++c) {
    // rest starts on the separator, so it steps before each compare; a path that ends early
    // mismatches on its '\0' and is not read past.
    if (dos_upper(*++rest) != *c) return false;
  }
  // The name must end here, so that \QZSYSX does not match.
  return rest[1] == '\0' || rest[1] == '\\' || rest[1] == '/';
}

// The folder that holds root when root's last name is QZSYS (any letter case), else "".
std::string folder_above_qzsys(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::size_t slash = root.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  std::string last = root.substr(slash + 1);
  if (last.size() != 5) return std::string();
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (dos_upper(last[i]) != "QZSYS"[i]) return std::string();
  }
  // "/srv/qzsys/" gives "/srv", and "/QZSYS" gives "/" rather than an empty string, which would
  // mean no match.
  return slash == 0 ? "/" : root.substr(0, slash);
}

// The usual setup mistakes behind a missing part of the product directory on drive,
// from the drive map alone: nothing on disk is looked at for them.
void note_setup_mistakes(const HostNotes& n, Dos& dos, const char* dos_path, char drive) {
  if (!in_product_directory(dos_path)) return;
  Env& env = dos.env();
  const std::string variable = std::string("QZ_DRIVE_") + drive;
  std::string above = folder_above_qzsys(env.getenv(variable));
  if (!above.empty()) {
    host_note(n, format_of(kHostNotes, kDriveVariableNamesQzsys),
              variable.c_str(), variable.c_str(), shell_word(above).c_str());
  }
  const char current = static_cast<char>('A' + dos.current_drive() - 1);
  // The second note applies only when the current drive was used by default and is not C.
  if (n.drive_named || drive != current || drive == 'C') return;
  // The drive that /D could name instead: C where its variable is set, else the first
  // other drive that has one.
  char other = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == drive || env.getenv(std::string("QZ_DRIVE_") + letter).empty()) continue;
    // C overrides an earlier find: with A and C set the result is C, with E and F set it is E.
    if (other == 0 || letter == 'C') other = letter;
  }
  if (other == 0) {
    host_note(n, format_of(kHostNotes, kCurrentDrive), drive);
  } else {
    host_note(n, format_of(kHostNotes, kCurrentDriveOther), drive, other, other);
  }
}

}  // namespace

HostNotes host_notes(Env& env, const char* program, Output* err) {
  if (notes_off(env)) err = nullptr;
  return HostNotes{program, err};
}

void host_note(const HostNotes& n, const char* format, ...) {
  if (n.err == nullptr) return;
  // Longer text is cut to 1023 characters. Masking follows formatting, so it covers the arguments
  // as well.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  print(n.err, format_of(kHostNotes, kLine), n.program, masked(text).c_str());
}

void note_file(const HostNotes& n, Dos& dos, const char* dos_path, int error) {
  // Leaves before any path lookup when notes are off.
  if (n.err == nullptr) return;
  std::string host = absolute_host_path(dos, dos_path);
  char drive = drive_of(dos, dos_path);
  // Without a host path there is no file to give a reason for, so error is not used in this
  // branch.
  if (host.empty()) {
    switch (dos.why_unnamed(dos_path)) {
      case Unnamed::kAboveRoot:
        host_note(n, format_of(kHostNotes, kAboveRoot), dos_path, drive);
        return;
      case Unnamed::kAboveWorkingDirectory:
        host_note(n, format_of(kHostNotes, kAboveWorkingDirectory), dos_path);
        return;
      case Unnamed::kAfterNoDirectory:
        host_note(n, format_of(kHostNotes, kAfterNoDirectory), dos_path);
        return;
      default:
        break;
    }
    if (drive < 'A' || drive > 'Z') {
      host_note(n, format_of(kHostNotes, kNotADrive), dos_path, drive);
    } else {
      host_note(n, format_of(kHostNotes, kNoHostDirectory), dos_path, drive, drive);
    }
    return;
  }
  if (error == EXDEV) {
    // An empty answer falls through to the general reason below.
    std::string outside = dos.outside_drive(dos_path);
    if (!outside.empty()) {
      std::string root = dos.env().getenv(std::string("QZ_DRIVE_") + drive);
      host_note(n, format_of(kHostNotes, kOutsideDrive), host.c_str(), outside.c_str(), drive,
                drive, root.c_str());
      return;
    }
  }
  // file_reason gets the real host path because it looks the file up; shown is only for display.
  std::string reason = file_reason(dos.env(), host, error);
  const std::string shown = dos.env().shown_path(host);
  if (drive == 'C' && error == ENOENT && dos.env().getenv("QZ_DRIVE_C").empty() &&
      dos.env().default_drive_root('C') == "/") {
    host_note(n, format_of(kHostNotes, kHostRoot), shown.c_str(), reason.c_str());
  } else {
    host_note(n, format_of(kHostNotes, kReason), shown.c_str(), reason.c_str());
  }
  if (error == ENOENT) note_setup_mistakes(n, dos, dos_path, drive);
}

void note_table_refused(const HostNotes& n, Dos& dos, const char* dos_path, LoadResult result,
                        const char* fault, const load_stop& stop, int error) {
  if (n.err == nullptr) return;
  // Only a format error means the content was at fault; any other result is explained as a file
  // failure.
  if (result != kLoadFormatError) {
    note_file(n, dos, dos_path, error);
    return;
  }
  std::string host = dos.env().shown_path(absolute_host_path(dos, dos_path));
  host_note(n, format_of(kHostNotes, kTableRefused), host.c_str(),
            load_refusal(fault, stop).c_str(), see_table_fix(host).c_str());
}

void note_usage(const HostNotes& n) {
  host_note(n, format_of(kHostNotes, kUsage), n.program, n.program);
}

// Beside note_usage: a program that never prints the note (QZTBLTXT) holds neither.
void after_usage(const program_help& h, int argc, char** argv, Output* err,
                 const HostNotes& notes) {
  // Help goes to err itself, not through notes, so QZ_QUIET does not silence it.
  if (asks_for_help(argc, argv)) {
    print_help(err, h);
  } else {
    note_usage(notes);
  }
}

}  // namespace qz
