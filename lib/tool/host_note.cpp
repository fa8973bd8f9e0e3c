#include "lib/tool/host_note.h"

#include <cerrno>
#include <cstdarg>

#include "lib/format/bytes.h"

namespace qz {
namespace {

char drive_of(Dos& dos, const char* dos_path) {
  if (dos_path[0] != '\0' && dos_path[1] == ':') return dos_upper(dos_path[0]);
  return static_cast<char>('A' + dos.current_drive() - 1);
}

// The host path of a DOS path, made absolute: a note is read where the run was not.
std::string absolute_host_path(Dos& dos, const char* dos_path) {
  std::string host = dos.host_path(dos_path);
  if (host.empty() || host[0] == '/') return host;
  if (host.rfind("./", 0) == 0) host.erase(0, 2);
  std::string here = dos.env().cwd();
  if (host == ".") return here;
  return here == "/" ? "/" + host : here + "/" + host;
}

}  // namespace

HostNotes host_notes(Env& env, const char* program, Output* err) {
  if (env.getenv("QZ_QUIET") == "1") err = nullptr;
  return HostNotes{program, err};
}

void host_note(const HostNotes& n, const char* format, ...) {
  if (n.err == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  print(n.err, "%s: %s\n", n.program, masked(text).c_str());
}

void note_file(const HostNotes& n, Dos& dos, const char* dos_path, int error) {
  if (n.err == nullptr) return;
  std::string host = absolute_host_path(dos, dos_path);
  char drive = drive_of(dos, dos_path);
  if (host.empty()) {
    if (drive < 'A' || drive > 'Z') {
      host_note(n, "%s: %c: is not a drive", dos_path, drive);
    } else {
      host_note(n, "%s: drive %c has no host directory: QZ_DRIVE_%c is not set", dos_path, drive,
                drive);
    }
    return;
  }
  std::string reason = file_reason(dos.env(), host, error);
  if (drive == 'C' && error == ENOENT && dos.env().getenv("QZ_DRIVE_C").empty()) {
    host_note(n, "%s: %s; QZ_DRIVE_C is not set, so drive C is the host root /", host.c_str(),
              reason.c_str());
    return;
  }
  host_note(n, "%s: %s", host.c_str(), reason.c_str());
}

void note_table_refused(const HostNotes& n, Dos& dos, const char* dos_path, LoadResult result,
                        const char* fault, const load_stop& stop, int error) {
  if (n.err == nullptr) return;
  if (result != kLoadFormatError) {
    note_file(n, dos, dos_path, error);
    return;
  }
  std::string host = absolute_host_path(dos, dos_path);
  host_note(n, "%s: %s; %s", host.c_str(), load_refusal(fault, stop).c_str(),
            see_table_fix(host).c_str());
}

void note_usage(const HostNotes& n) {
  host_note(n, "this command line is not one that %s takes; %s --help tells what it takes",
            n.program, n.program);
}

// Beside note_usage: a program that never prints the note (QZTBLTXT) holds neither.
void after_usage(const program_help& h, int argc, char** argv, Output* err,
                 const HostNotes& notes) {
  if (asks_for_help(argc, argv)) {
    print_help(err, h);
  } else {
    note_usage(notes);
  }
}

}  // namespace qz
