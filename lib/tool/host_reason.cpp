// The reasons and fixes of host_note.h: the words that the notes carry, and that
// QZTBLTXT carries in its own messages. They print nothing.
#include <cerrno>
#include <cstring>

#include "lib/tool/host_note.h"

namespace qz {
namespace {

std::string parent_of(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool owner_may_not_write(Env& env, const std::string& path, bool directory) {
  FileInfo info;
  if (env.stat(path, &info) != 0) return false;
  return (directory ? info.directory : info.regular) && (info.mode & 0200) == 0;
}

}  // namespace

bool notes_off(Env& env) { return env.getenv("QZ_QUIET") == "1"; }

std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr("/._-+,:@%", c) != nullptr;
    if (!ok || c == '\0') plain = false;
  }
  if (plain) return path;
  std::string word = "'";
  for (char c : path) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

#ifdef _WIN32
// On Windows the fix is cmd.exe's: the read-only attribute cleared, the path quoted
// where it holds a blank or a character cmd.exe takes for itself.
std::string write_fix(const std::string& host) {
  bool plain = !host.empty() && host.find_first_of(" &|<>^()%!,;=") == std::string::npos;
  return "attrib -R " + (plain ? host : "\"" + host + "\"");
}
#else
std::string write_fix(const std::string& host) { return "chmod u+w " + shell_word(host); }
#endif

std::string read_only_fix(const std::string& host) { return "read-only: " + write_fix(host); }

std::string see_table_fix(const std::string& host) {
  return "run QZTBLTXT " + shell_word(host) + " to see the table";
}

std::string file_reason(Env& env, const std::string& host, int error) {
  std::string reason = std::strerror(error);
  if (error != EACCES) return reason;
  if (owner_may_not_write(env, host, false)) {
    return reason + "; " + read_only_fix(env.shown_path(host));
  }
  std::string directory = parent_of(host);
  if (owner_may_not_write(env, directory, true)) {
    return reason + "; the directory is " + read_only_fix(env.shown_path(directory));
  }
  return reason;
}

std::string load_refusal(const char* fault, const load_stop& stop) {
  if (fault != nullptr) return std::string("refused by the load check: ") + fault;
  return "not in the load format: " + describe_load_stop(stop);
}

}  // namespace qz
