// The reasons and fixes of host_note.h: the words that the notes carry, and that
// QZTBLTXT carries in its own messages, made from the rows of kFileReasons and
// kTableRefusals (tool_messages.h). They print nothing.
#include <cerrno>
#include <cstring>

#include "lib/platform/output.h"
#include "lib/tool/host_note.h"
#include "lib/tool/tool_messages.h"

namespace qz {
namespace {

// A bare name gives ".", "/x" gives "/" and "/a/b" gives "/a".
std::string parent_of(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// False also when stat fails or the path is of the other kind, so file_reason names a fix only for
// a mode it has seen. 0200 is the owner's write bit, the one chmod u+w sets.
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
// On Windows the path is quoted where it holds a blank or a character cmd.exe takes for
// itself.
std::string write_fix(const std::string& host) {
  bool plain = !host.empty() && host.find_first_of(" &|<>^()%!,;=") == std::string::npos;
  const std::string word = plain ? host : '"' + host + '"';
  return printed(format_of(kFileReasons, FileReason::kWriteFix), word.c_str());
}
#else
std::string write_fix(const std::string& host) {
  return printed(format_of(kFileReasons, FileReason::kWriteFix), shell_word(host).c_str());
}
#endif

std::string see_table_fix(const std::string& host) {
  return printed(format_of(kTableRefusals, TableRefusal::kSeeTable), shell_word(host).c_str());
}

std::string file_reason(Env& env, const std::string& host, int error) {
  const char* reason = std::strerror(error);
  if (error != EACCES) return reason;
  if (owner_may_not_write(env, host, false)) {
    return printed(format_of(kFileReasons, FileReason::kReadOnly), reason,
                   write_fix(env.shown_path(host)).c_str());
  }
  std::string directory = parent_of(host);
  if (owner_may_not_write(env, directory, true)) {
    return printed(format_of(kFileReasons, FileReason::kDirectoryReadOnly), reason,
                   write_fix(env.shown_path(directory)).c_str());
  }
  return reason;
}

std::string load_refusal(const char* fault, const load_stop& stop) {
  if (fault != nullptr) return printed(format_of(kTableRefusals, TableRefusal::kLoadCheck), fault);
  return printed(format_of(kTableRefusals, TableRefusal::kNotLoadFormat),
                 describe_load_stop(stop).c_str());
}

}  // namespace qz
