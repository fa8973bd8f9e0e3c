#include "text/text_tool.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lib/platform/directory_lock.h"
#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/replace_file.h"
#include "lib/tool/help.h"
#include "lib/tool/host_note.h"
#include "text/table_text.h"
#include "text/text_messages.h"

namespace qz {

using enum TextMessage;

namespace {

// Far beyond any table file or its text; a bound for a path that names something else.
constexpr std::size_t kInputLimit = 16u << 20;

struct text_args {
  bool assemble = false;
  bool force = false;
  bool kind_given = false;
  table_kind kind = table_kind::kApplication;
  std::vector<std::string> paths;
};

// Switches are exactly /A, /F, /T and /P (any letter case), each at most once,
// anywhere; /F only with /A; /? is a command line it does not take. Every other word
// is a path (a file /A at the root is reached as //A).
bool parse_text_arguments(int argc, char** argv, text_args& a) {
  if (asks_for_help(argc, argv)) return false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    char letter = arg.size() == 2 && arg[0] == '/' ? dos_upper(arg[1]) : '\0';
    if (letter == 'A') {
      if (a.assemble) return false;
      a.assemble = true;
    } else if (letter == 'F') {
      if (a.force) return false;
      a.force = true;
    } else if (letter == 'T' || letter == 'P') {
      if (a.kind_given) return false;
      a.kind_given = true;
      a.kind = letter == 'T' ? table_kind::kTableOfTables : table_kind::kApplication;
    } else {
      a.paths.push_back(arg);
    }
  }
  return (a.assemble || !a.force) && a.paths.size() == (a.assemble ? 2u : 1u) &&
         !a.paths[0].empty() && !a.paths.back().empty();
}

void usage(Output* to) {
  put(to, text_of(kTextMessages, kUsage));
}

constexpr program_help kHelp = {
    "QZTBLTXT",
    "QZTBLTXT prints a QZ table file, an application table QZxxTABL.LD4 or a table of\n"
    "tables QZTABTAB.*, as text on standard output; with /A it writes a table file\n"
    "from such a text. FILE is written only from a whole text, and only when the\n"
    "tools would accept the table; it is replaced crash-safely. Notes, errors and why\n"
    "a table would be refused go to standard error.\n",
    "  QZTBLTXT [/T | /P] FILE\n"
    "  QZTBLTXT /A [/F] [/T | /P] TEXT FILE\n",
    "  FILE       the table file; a file named QZTABTAB.* is a table of tables, any\n"
    "             other an application table\n"
    "  TEXT       the text that /A writes FILE from; /dev/stdin reads standard input\n"
    "  /A         writes FILE from TEXT instead of printing FILE\n"
    "  /F         with /A: writes a table that the tools would refuse all the same\n"
    "  /T, /P     FILE is a table of tables (/T) or an application table (/P)\n"
    "             The switches stand anywhere, each once, in either letter case; a\n"
    "             file named like a switch is reached as ./A or //A.\n",
    2,
    false,
    "  none: FILE and TEXT are host paths, without drive letters, and QZ_DRIVE_A ...\n"
    "  QZ_DRIVE_Z do not apply.\n",
    true,
    true,
    "  0  FILE was printed in full, or written\n"
    "  1  a file could not be read or written, the file printed is one the tools\n"
    "     would refuse, or the text was refused (nothing was written)\n"
    "  2  a command line that it does not take\n",
    "  QZTBLTXT /srv/qz/QZSYS/QZINTABL.LD4 >IN.txt; \"${EDITOR:-editor}\" IN.txt\n"
    "  QZTBLTXT /A IN.txt /srv/qz/QZSYS/QZINTABL.LD4\n",
};

// Reads the whole of path (a file or a pipe). false after a message on err.
bool read_input(Env& env, const std::string& path, std::vector<std::uint8_t>& bytes, Output* err) {
  FileResult r = read_host_file(env, path, kInputLimit, bytes);
  switch (r.step) {
    case FileStep::kDone:
      return true;
    case FileStep::kDirectory:
      print(err, format_of(kTextMessages, kIsDirectory), path.c_str());
      return false;
    case FileStep::kRead:
      print(err, format_of(kTextMessages, kCantRead), path.c_str(),
            file_reason(env, path, r.error).c_str());
      return false;
    case FileStep::kTooLarge:
      print(err, format_of(kTextMessages, kTooLarge), path.c_str());
      return false;
    default:
      print(err, format_of(kTextMessages, kCantOpen), path.c_str(),
            file_reason(env, path, r.error).c_str());
      return false;
  }
}

// Says why a write of path stopped, when it did; whether the file was written.
bool said_written(Env& env, const std::string& path, const FileResult& r, Output* err) {
  switch (r.step) {
    case FileStep::kDone:
      return true;
    case FileStep::kNotRegular:
      print(err, format_of(kTextMessages, kNotRegular), path.c_str());
      return false;
    case FileStep::kReadOnly:
      print(err, format_of(kTextMessages, kReadOnly), path.c_str(),
            write_fix(path).c_str());
      return false;
    case FileStep::kReach:
      print(err, format_of(kTextMessages, kCantReach), path.c_str(),
            file_reason(env, path, r.error).c_str());
      return false;
    case FileStep::kOpen:
      print(err, format_of(kTextMessages, kCantOpen), path.c_str(),
            file_reason(env, path, r.error).c_str());
      return false;
    default:
      print(err, format_of(kTextMessages, kCantWrite), path.c_str());
      return false;
  }
}

// Replaces (or creates) path by bytes, crash-safe; a link is kept and the file it points
// at replaced. A read-only file (owner-write bit clear) is refused, as the tools refuse it.
bool write_output(Env& env, const std::string& path, const std::vector<std::uint8_t>& bytes,
                  Output* err) {
  return said_written(env, path, write_host_file(env, path, bytes.data(), bytes.size()), err);
}

// Replaces (or creates) the file path names in the product directory dir (its real
// path) as the tools write there: through dir held open, and never through a link
// that leads out of it (another user of the directory may have put one in a table's
// place). A link to another file of dir is followed, and kept.
bool write_into_product(Env& env, const std::string& dir, const std::string& path,
                        const std::vector<std::uint8_t>& bytes, Output* err) {
  int held = env.open_directory(dir);
  if (held < 0) return said_written(env, path, {FileStep::kReach, -held}, err);
  std::string name = base_name(path);
  // The directory held is the one looked at, not one put in its place since.
  std::string now = env.directory_path(held);
  FileResult r{FileStep::kReach, ESTALE};
  if (now.empty() || now == dir) {
    const std::string entry = join_path(dir, name);
    const std::string real = env.real_path(entry);
    if (!real.empty() && real != entry) {
      if (parent_of(real) != dir) {
        env.close(held);
        print(err, format_of(kTextMessages, kLinkLeadsOut), path.c_str());
        return false;
      }
      name = base_name(real);
    }
    r = write_host_file_in(env, held, name, bytes.data(), bytes.size());
  }
  env.close(held);
  return said_written(env, path, r, err);
}

// Whether bytes, which the printer could not read as a table, are a text of its own: one
// that begins as the printer begins, or that /A would take.
bool is_table_text(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kTextFormHeader)) return true;
  return assemble_table_text(text, kind_for_name(path)).error.empty();
}

int print_file(Env& env, const text_args& a, Output* out, Output* err) {
  const std::string& path = a.paths[0];
  std::vector<std::uint8_t> bytes;
  if (!read_input(env, path, bytes, err)) return 1;
  table_text t = print_table_text(bytes, a.kind_given ? a.kind : kind_for_name(path));
  put(out, t.text);
  if (!out->flush()) {
    print(err, format_of(kTextMessages, kCantWriteText), path.c_str());
    return 1;
  }
  for (const std::string& note : t.notes)
    print(err, format_of(kTextMessages, kNote), path.c_str(), note.c_str());
  if (!t.fault.empty()) {
    print(err, format_of(kTextMessages, kFault), path.c_str(), t.fault.c_str());
    if (!notes_off(env) && is_table_text(bytes, path)) {
      print(err, format_of(kTextMessages, kIsText), path.c_str(), shell_word(path).c_str());
    }
    return 1;
  }
  return 0;
}

// Whether the directory holds a table of tables under a DOS name (QZTABTAB.LD4,
// QZTABTAB.CPY, ...), whatever that name is (a file, or a link put in its place): a
// product directory, or the directory of QZTBLDEL's copy, whose runs take turns on its
// lock.
bool is_table_directory(Env& env, const std::string& dir) {
  std::vector<std::string> names;
  if (!list_host_directory(env, dir, names).done()) return false;
  for (const std::string& name : names) {
    if (is_dos_83_name(name) && kind_for_name(name) == table_kind::kTableOfTables) return true;
  }
  return false;
}

// Takes the lock of a table directory for writing path there; false after the message
// that says why path is not written.
bool lock_for_writing(Env& env, const std::string& dir, const std::string& path,
                      DirectoryLock& lock, Output* err) {
  lock = take_directory_lock(env, dir, err);
  if (lock.outcome == Lock::kRefused) {
    print(err, format_of(kTextMessages, kCantLock), path.c_str());
    return false;
  }
  if (lock.outcome == Lock::kUnsupported && env.getenv("QZ_NO_LOCK") != "1") {
    print(err, format_of(kTextMessages, kNoLocks), path.c_str());
    return false;
  }
  return true;
}

// Writes path, which is to be bytes: into a product directory as the tools write there;
// elsewhere a link is followed, and the directory of the file it leads to locked when
// that is a table directory.
bool write_table_file(Env& env, const std::string& path, const std::vector<std::uint8_t>& bytes,
                      Output* err) {
  // Written into a product directory, the table waits for the runs there, as they
  // wait for each other, so that none of them overwrites it with what it read before.
  DirectoryLock lock;
  bool written = false;
  const std::string named = env.real_path(parent_of(path));
  if (!named.empty() && is_table_directory(env, named)) {
    written = lock_for_writing(env, named, path, lock, err) &&
              write_into_product(env, named, path, bytes, err);
  } else {
    const std::string real = env.real_path(path);
    const std::string dir = parent_of(real.empty() ? path : real);
    written = (!is_table_directory(env, dir) || lock_for_writing(env, dir, path, lock, err)) &&
              write_output(env, path, bytes, err);
  }
  release_directory_lock(env, lock);
  return written;
}

int assemble_file(Env& env, const text_args& a, Output* err) {
  const std::string& text_path = a.paths[0];
  const std::string& path = a.paths[1];
  std::vector<std::uint8_t> text;
  if (!read_input(env, text_path, text, err)) return 1;
  table_assembly r =
      assemble_table_text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                          a.kind_given ? a.kind : kind_for_name(path), a.kind_given);
  if (!r.error.empty()) {
    print(err, format_of(kTextMessages, kTextError), text_path.c_str(), r.line, r.error.c_str(),
          path.c_str());
    return 1;
  }
  if (!r.refusal.empty()) {
    print(err, format_of(kTextMessages, kRefused), text_path.c_str(), r.refused_line,
          r.refusal.c_str());
    if (!a.force) {
      print(err, format_of(kTextMessages, kNotWritten), path.c_str());
      return 1;
    }
  }
  if (!write_table_file(env, path, r.file, err)) return 1;
  if (!r.refusal.empty())
    print(err, format_of(kTextMessages, kWrittenAllTheSame), path.c_str());
  return 0;
}

}  // namespace

bool written_table_kind(int argc, char** argv, table_kind* kind) {
  text_args a;
  if (help_request(argc, argv) != HelpRequest::kNone) return false;
  if (!parse_text_arguments(argc, argv, a) || !a.assemble) return false;
  *kind = a.kind_given ? a.kind : kind_for_name(a.paths[1]);
  return true;
}

int text_main(int argc, char** argv, Env& env, Output* out, Output* err) {
  if (answer_help_request(kHelp, argc, argv, out)) return 0;
  text_args a;
  if (!parse_text_arguments(argc, argv, a)) {
    // Asked for with /?, the usage goes where a reader asked, and the help beside it.
    const bool asked = asks_for_help(argc, argv);
    usage(asked ? out : err);
    if (asked) print_help(err, kHelp);
    return 2;
  }
  return a.assemble ? assemble_file(env, a, err) : print_file(env, a, out, err);
}

}  // namespace qz
