#include "preview/preview_tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "delete/delete_tool.h"
#include "install/install_tool.h"
#include "lib/format/bytes.h"
#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/overlay_env.h"
#include "lib/tool/help.h"
#include "preview/file_report.h"
#include "preview/preview_messages.h"
#include "remove/remove_tool.h"
#include "text/text_tool.h"
#include "undo/undo_tool.h"

namespace qz {

using enum PreviewMessage;

namespace {


// A table file larger than this is shown by its sizes.
constexpr std::size_t kShownLimit = std::size_t{1} << 20;

// A tool's own main: its messages go to out, its notes and help to err.
using tool_main = int (*)(int argc, char** argv, Dos& dos, Output* out, Output* err);
// The DOS path of the file a command line redirects the tool's messages into ("" for
// none), read by the tool's own parser.
using redirection_of = std::string (*)(Dos& dos, int argc, char** argv);

// For a tool that writes one table file named by a host path (QZTBLTXT /A): true and
// the kind of that table, which its changed files are shown as; false to show them by
// their names, under their DOS paths.
using written_table_of = bool (*)(int argc, char** argv, table_kind* kind);

struct previewed_tool {
  const char* name;
  tool_main run;
  redirection_of redirection;
  written_table_of written_table = nullptr;
};

int text_tool_main(int argc, char** argv, Dos& dos, Output* out, Output* err) {
  return text_main(argc, argv, dos.env(), out, err);
}

std::string install_redirection(Dos& dos, int argc, char** argv) {
  install_run run(dos, nullptr);
  static_cast<void>(parse_install_arguments(run, argc, argv));
  return run.redirected ? output_file_path(run) : std::string();
}

const previewed_tool kTools[] = {
    {"QZTBLINS", install_main, install_redirection},
    {"QZTBLREM", remove_main, nullptr},
    {"QZTBLDEL", delete_main, nullptr},
    {"QZTBLUND", undo_main, nullptr},
    {"QZTBLTXT", text_tool_main, nullptr, written_table_kind},
};

void print_usage(Output* out) {
  put(out, text_of(kPreviewMessages, kUsage));
  put(out, text_of(kPreviewMessages, kUsageTools));
  put(out, text_of(kPreviewMessages, kUsageArguments));
}

constexpr program_help kHelp = {
    "QZTBLPRV",
    "QZTBLPRV shows what a run of a tool with its own arguments would print and which\n"
    "files it would create, change or delete, the tables as diffs of their text, and\n"
    "changes nothing: the tool's own code runs over a layer that keeps every change\n"
    "in memory.\n",
    "  QZTBLPRV tool [argument ...]\n",
    "  tool       QZTBLINS, QZTBLREM, QZTBLDEL, QZTBLUND or QZTBLTXT, in any letter\n"
    "             case: QZTBLPRV QZTBLTXT /A TEXT FILE shows what writing a table\n"
    "             back from an edited text would change\n"
    "  argument   the tool's own command line; every word after tool is the tool's,\n"
    "             /?, --help and --version too\n",
    kPreviewFailed,
    true,
    nullptr,
    true,
    true,
    "  n  the status that the run of the tool would end with, but for\n"
    "  2  a command line that it does not take, or a preview that is not the run (a\n"
    "     change the layer could not keep, a file that could not be read to be\n"
    "     shown, a preview that could not be written whole)\n",
    "  QZ_DRIVE_C=/srv/qz QZTBLPRV QZTBLINS IN\n",
};

const previewed_tool* find_tool(const char* name) {
  for (const previewed_tool& t : kTools) {
    std::size_t i = 0;
    while (name[i] != '\0' && t.name[i] != '\0' && dos_upper(name[i]) == t.name[i]) ++i;
    if (name[i] == '\0' && t.name[i] == '\0') return &t;
  }
  return nullptr;
}

// A command line for one call of the tool's code, which may change its arguments in
// place: the tool's name, then the arguments as given.
struct command_line {
  command_line(const char* name, int argc, char** argv) {
    words.emplace_back(name);
    for (int i = 2; i < argc; ++i) words.emplace_back(argv[i]);
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }

  std::vector<std::string> words;
  std::vector<char*> pointers;
};

// Keeps what a run writes through each file it opens to write (as the DOS services open
// a redirected file), by the host path it opened: what the run added, and nothing that
// the file held before or that the run did not write itself.
class written_files : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  int open_write(const std::string& path, WriteMode mode) override {
    int fd = EnvWrapper::open_write(path, mode);
    if (fd < 0) return fd;
    open_[fd] = path;
    std::string& text = written_[path];
    if (mode == WriteMode::kTruncate) text.clear();
    return fd;
  }
  long write(int fd, const void* buf, std::size_t n) override {
    long r = EnvWrapper::write(fd, buf, n);
    auto it = open_.find(fd);
    if (r > 0 && it != open_.end()) {
      written_[it->second].append(static_cast<const char*>(buf), static_cast<std::size_t>(r));
    }
    return r;
  }
  int close(int fd) override {
    open_.erase(fd);
    return EnvWrapper::close(fd);
  }

  // What the run wrote into the file it opened at host path; "" when it opened none there.
  std::string written(const std::string& path) const {
    auto it = written_.find(path);
    return it == written_.end() ? std::string() : it->second;
  }

 private:
  std::map<int, std::string> open_;
  std::map<std::string, std::string> written_;
};

bool in_journal(const std::string& path) {
  return path.find(std::string("/") + kJournalFolderName + "/") != std::string::npos;
}

// One side of a change: a table read whole (within kShownLimit), any other file by its
// size. 0, or the errno of a read that failed.
int version_in(Env& env, const std::string& path, const file_form& form, file_version* v) {
  FileInfo info;
  if (env.stat(path, &info) != 0 || !info.regular) {
    *v = file_version();
    return 0;
  }
  *v = sized_version(info.size);
  if (!form.table || info.size > kShownLimit) return 0;
  std::vector<std::uint8_t> bytes;
  FileResult got = read_host_file(env, path, kShownLimit, bytes);
  if (got.step == FileStep::kTooLarge) return 0;
  if (!got.done()) return got.error;
  *v = version_of(std::move(bytes));
  return 0;
}

struct shown_change {
  std::string name;  // the DOS path, or the host path where no drive holds the file
  std::string host;
  LayerEffect effect;
  file_form form;
};

}  // namespace

int preview_main(int argc, char** argv, Env& env, Output* out, Output* err) {
  // Only the word before the tool's command line is the preview's own.
  if (answer_help_request(kHelp, argc, argv, out, 1, 2)) return kPreviewHelp;
  if (argc >= 2 && std::strcmp(argv[1], "/?") == 0) {
    print_usage(out);
    print_help(err, kHelp);
    return kPreviewFailed;
  }
  const previewed_tool* tool = argc >= 2 ? find_tool(argv[1]) : nullptr;
  if (tool == nullptr) {
    print_usage(err);
    return kPreviewFailed;
  }
  OverlayEnv layer(env);
  written_files writes(layer);
  // Holds the lock that the tool takes until the preview has read what it shows.
  Dos dos(writes);
  Output printed;
  command_line run(tool->name, argc, argv);
  table_kind written_kind = table_kind::kApplication;
  const bool writes_table =
      tool->written_table != nullptr && tool->written_table(run.argc(), run.argv(), &written_kind);
  const int status = tool->run(run.argc(), run.argv(), dos, &printed, err);
  std::string shown = printed.take();
  if (tool->redirection != nullptr) {
    command_line again(tool->name, argc, argv);
    std::string file = tool->redirection(dos, again.argc(), again.argv());
    // Only where the run opened that file and wrote into it (a redirection it refused,
    // onto a table or through a link, shows nothing of what the file holds).
    if (!file.empty()) shown += writes.written(dos.host_path(file.c_str()));
  }
  put(out, shown);
  if (!shown.empty() && shown.back() != '\n') put(out, "\n");

  std::vector<shown_change> changes;
  for (const LayerChange& c : layer.changes()) {
    if (in_journal(c.path)) continue;
    if (writes_table) {
      changes.push_back({masked(c.path), c.path, c.effect, {true, written_kind}});
      continue;
    }
    std::string name = dos.dos_path(c.path);
    // Names come from the disk, where anyone who may write the directory puts them.
    changes.push_back(
        {masked(name.empty() ? c.path : name), c.path, c.effect, form_by_name(c.path)});
  }
  std::sort(changes.begin(), changes.end(),
            [](const shown_change& a, const shown_change& b) { return a.name < b.name; });
  int result = status;
  if (changes.empty()) put(out, text_of(kPreviewMessages, kNoChange));
  for (const shown_change& c : changes) {
    file_version before;
    file_version after;
    int error = c.effect == LayerEffect::kCreated ? 0 : version_in(env, c.host, c.form, &before);
    if (error == 0 && c.effect != LayerEffect::kDeleted)
      error = version_in(layer, c.host, c.form, &after);
    if (error != 0) {
      print(err, format_of(kPreviewMessages, kCantRead), c.name.c_str(), std::strerror(error));
      result = kPreviewFailed;
      continue;
    }
    print_file_change(out, c.name, before, after, c.form);
  }
  for (const LayerRefusal& r : layer.not_kept()) {
    std::string name = dos.dos_path(r.path);
    print(err, format_of(kPreviewMessages, kNotAsShown),
          masked(name.empty() ? r.path : name).c_str(), r.what.c_str());
    result = kPreviewFailed;
  }
  // A preview that could not be shown whole says so rather than pass for the run's.
  if (!out->flush()) {
    print(err, format_of(kPreviewMessages, kCantWritePreview), std::strerror(out->error()));
    result = kPreviewFailed;
  }
  return result;
}

}  // namespace qz
