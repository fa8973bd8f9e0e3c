#include "lib/tool/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "lib/format/digest.h"
#include "lib/platform/replace_file.h"
#include "lib/tool/directory.h"
#include "lib/tool/tool_messages.h"

namespace qz {
namespace {

template <typename Journal>
auto file_at(Journal& j, const std::string& path) -> decltype(&j.files[0]) {
  for (auto& f : j.files) {
    if (f.host == path || f.entry == path) return &f;
  }
  return nullptr;
}

// Where the content of one of the journal's files lies: the entry `name` of the
// directory at host path `dir`, as the host described it when it was collected.
struct file_source {
  std::string dir;
  std::string name;
  FileInfo info;
};

// Whether the host path (links resolved) lies inside `root`, the real root of the
// drive, where the tools write through a link; a file elsewhere is not one a run changes.
bool inside_drive(const std::string& root, const std::string& real) {
  if (root.empty()) return false;
  if (root == "/") return true;
  return real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
         real[root.size()] == '/';
}

// The files a run may change: the table of tables, the application-names file when it
// is there, every table of the directory search, and what the run adds. A table that
// the search misses now, or whose content lies outside the drive (a link out), is one
// the run may not change (journal_covers). false when one could not be looked at.
bool collect_files(run_journal& j, std::vector<file_source>& sources) {
  Dos& dos = *j.dos;
  std::vector<std::string> paths;
  char path[kPathSize];
  build_path(path, kTableOfTablesTemplate, j.drive);
  paths.push_back(path);
  std::memcpy(path + kNamePos, "QZAPNAME", 8);
  paths.push_back(path);
  build_path(path, kTableTemplate, j.drive);
  path[kPrefixPos] = '?';
  path[kPrefixPos + 1] = '?';
  FindState search;
  for (bool found = dos.find_first(path, &search); found; found = dos.find_next(&search)) {
    std::memcpy(path + kNamePos, search.name, std::strlen(search.name) + 1);
    paths.push_back(path);
  }
  for (const std::string& also : j.also) paths.push_back(also);
  j.files.clear();
  sources.clear();
  const std::string root_dos = std::string(1, j.drive) + ":\\";
  const std::string root = dos.env().real_path(dos.host_path(root_dos.c_str()));
  for (const std::string& dos_path : paths) {
    const std::string entry = dos.host_path(dos_path.c_str());
    if (entry.empty() || file_at(j, entry) != nullptr) continue;
    journal_file f;
    f.name = base_name(entry);
    if (!is_product_file_name(f.name)) continue;
    file_source from;
    switch (host_entry(dos.env(), entry, &from.info)) {
      case HostEntry::kFile:
        break;
      case HostEntry::kUnknown:
        return false;
      default:
        continue;
    }
    f.host = dos.env().real_path(entry);
    if (f.host.empty() || !inside_drive(root, f.host)) continue;
    f.entry = entry;
    from.dir = parent_of(f.host);
    from.name = base_name(f.host);
    j.files.push_back(std::move(f));
    sources.push_back(std::move(from));
  }
  return true;
}

// Saves each file into the folder open at saved, from the directory that holds it,
// held open meanwhile: that of the product, or the one a link leads to.
bool save_files(const run_journal& j, const journal_place& p,
                const std::vector<file_source>& sources, int saved) {
  const std::string product = p.env.real_path(p.product);
  for (std::size_t i = 0; i < j.files.size(); ++i) {
    const file_source& from = sources[i];
    const bool own = from.dir != product;
    int dir = own ? open_host_folder(p.env, from.dir) : p.product_dir();
    bool done = dir >= 0 && save_host_file_in(p.env, dir, from.name, saved, j.files[i].name) !=
                                SaveResult::kFailed;
    if (own) close_host_folder(p.env, dir);
    if (!done) return false;
  }
  return true;
}

// Whether any of the files is hidden from other users: its saved content is then kept
// in folders that only the owner and group of the product may enter.
bool any_private(const std::vector<file_source>& sources) {
  return std::any_of(sources.begin(), sources.end(),
                     [](const file_source& f) { return (f.info.mode & 0004) == 0; });
}

journal_record record_of(const run_journal& j, JournalState state) {
  journal_record r;
  r.state = state;
  r.pid = j.dos->env().pid();
  r.folder = j.folder;
  r.command_line = j.command_line;
  for (const journal_file& f : j.files) {
    if (state != JournalState::kIncomplete && f.change == FileChange::kKept) continue;
    r.files.push_back({f.name, state == JournalState::kIncomplete ? FileChange::kKept : f.change,
                       f.digest});
  }
  return r;
}

// A saved<N> that no entry of .qzjournal has yet, and one the reader accepts: past the
// last number the numbering starts again; "" when it cannot be listed.
std::string new_folder_name(const journal_place& p, int folder) {
  std::vector<std::string> names;
  if (folder < 0 || !list_host_folder(p.env, folder, names).done()) return std::string();
  std::set<unsigned long> taken;
  unsigned long last = 0;
  for (const std::string& name : names) {
    if (unsigned long n = saved_number(name); n != 0) {
      taken.insert(n);
      last = std::max(last, n);
    }
  }
  unsigned long next = last < kLastSavedNumber ? last + 1 : 1;
  while (taken.count(next) != 0) ++next;
  return kSavedPrefix + std::to_string(next);
}

}  // namespace

std::string journal_command_line(const char* program, int argc, char** argv) {
  std::string line = program;
  for (int i = 1; i < argc; ++i) {
    line += ' ';  // not += " " + ...: a false -Wrestrict at -O3
    line += encode_argument(argv[i]);
  }
  return line;
}

bool recover_journal(run_journal& j) {
  if (j.dos == nullptr) return true;
  journal_place p(*j.dos, j.out, j.drive);
  journal_record r;
  std::string text;
  switch (read_record(p, &r, &text)) {
    case ReadRecord::kNone:
      return true;
    case ReadRecord::kUnreadable:
      print_unreadable(p);
      return false;
    case ReadRecord::kRead:
      break;
  }
  return r.state == JournalState::kComplete || roll_back(p, r);
}

bool begin_journal(run_journal& j) {
  if (j.dos == nullptr || j.begun) return true;
  journal_place p(*j.dos, j.out, j.drive);
  // A product directory this user may not write takes no replacement and no deletion:
  // nothing can change there, and the run goes on without a journal, as it always did.
  if (p.env.may_write(p.product) == -EACCES) {
    j.dos = nullptr;
    return true;
  }
  j.earlier.clear();
  j.earlier_folder.clear();
  auto refuse = [&]() {
    print(j.out, format_of(kJournalMessages, JournalMessage::kCantWrite), p.shown_folder().c_str());
    return false;
  };
  std::vector<file_source> sources;
  if (!collect_files(j, sources) || j.files.size() > kRecordFileLimit || p.product_dir() < 0) {
    return refuse();
  }
  // Folders that only the product's owner and group may enter, where a file is private.
  const unsigned folder_mode = any_private(sources) ? 0770 : 0777;
  bool made = false;  // .qzjournal is new, and so holds nothing yet
  switch (host_entry_in(p.env, p.product_dir(), kJournalFolderName)) {
    case HostEntry::kMissing:
      made = true;
      if (!make_host_folder_in(p.env, p.product_dir(), kJournalFolderName, folder_mode)) {
        return refuse();
      }
      if (!sync_host_folder(p.env, p.product_dir())) {
        clear_folder(p, {});
        return refuse();
      }
      break;
    case HostEntry::kDirectory: {
      // The journal in force is complete or absent: recover_journal took any other.
      journal_record r;
      switch (read_record(p, &r, &j.earlier)) {
        case ReadRecord::kRead:
          if (r.state != JournalState::kComplete) return refuse();
          j.earlier_folder = r.folder;
          break;
        case ReadRecord::kNone:
          j.earlier.clear();
          break;
        case ReadRecord::kUnreadable:
          return refuse();
      }
      // Whatever a killed run left beside it.
      std::vector<std::string> keep = {"JOURNAL"};
      if (!j.earlier_folder.empty()) keep.push_back(j.earlier_folder);
      clear_folder(p, keep);
      break;
    }
    default:
      return refuse();
  }
  held_folder journal = p.journal_folder();
  if (journal.fd < 0) {
    if (made) clear_folder(p, {});
    return refuse();
  }
  j.folder = made ? std::string(kSavedPrefix) + "1" : new_folder_name(p, journal.fd);
  // Leaves .qzjournal as it was before this run: the earlier journal, or nothing.
  auto undo_start = [&]() {
    static_cast<void>(remove_host_folder_in(p.env, journal.fd, j.folder));
    if (j.earlier.empty()) clear_folder(p, {});
    return refuse();
  };
  // A folder of that name, were it there, would not be this run's to remove.
  if (j.folder.empty() || !make_host_folder_in(p.env, journal.fd, j.folder, folder_mode)) {
    if (j.earlier.empty()) clear_folder(p, {});
    return refuse();
  }
  {
    held_folder saved(p.env, open_host_folder_in(p.env, journal.fd, j.folder));
    if (saved.fd < 0) return undo_start();
    // The saved files, and the folder's own entry, durable before the record names them.
    if (!save_files(j, p, sources, saved.fd) || !sync_host_folder(p.env, saved.fd) ||
        !sync_host_folder(p.env, journal.fd)) {
      return undo_start();
    }
  }
  if (!write_record(p, format_record(record_of(j, JournalState::kIncomplete)), false)) {
    return undo_start();
  }
  if (!sync_host_folder(p.env, journal.fd)) {
    // JOURNAL names the new folder; only once the earlier one is back may it go.
    bool back = j.earlier.empty() ? remove_record(p) : write_record(p, j.earlier, false);
    if (back) return undo_start();
    return refuse();
  }
  j.begun = true;
  // The same directory to the end of the run: finishing needs no lookup that could fail.
  j.product_dir = p.release_product_dir();
  return true;
}

bool journal_covers(const run_journal& j, const std::string& path) {
  return j.dos == nullptr || (j.begun && file_at(j, path) != nullptr);
}

void note_replaced(run_journal& j, const std::string& path, const std::uint8_t* data,
                   std::size_t n) {
  if (!j.begun) return;
  if (journal_file* f = file_at(j, path)) {
    f->change = FileChange::kReplaced;
    f->digest = content_digest(data, n);
  }
}

void note_removed(run_journal& j, const std::string& path) {
  if (!j.begun) return;
  if (journal_file* f = file_at(j, path)) {
    f->change = FileChange::kRemoved;
    f->digest.clear();
  }
}

bool finish_journal(run_journal& j) {
  if (j.dos == nullptr || !j.begun) return true;
  j.begun = false;
  journal_place p(*j.dos, j.out, j.drive, j.product_dir);
  j.product_dir = -2;
  bool changed = std::any_of(j.files.begin(), j.files.end(),
                             [](const journal_file& f) { return f.change != FileChange::kKept; });
  bool written;
  if (changed) {
    written = write_record(p, format_record(record_of(j, JournalState::kComplete)), false);
  } else {
    // Nothing changed: the earlier journal stays the one in force.
    written = j.earlier.empty() ? remove_record(p) : write_record(p, j.earlier, false);
  }
  if (written) {
    held_folder journal = p.journal_folder();
    if (!changed) {
      if (journal.fd >= 0) static_cast<void>(remove_host_folder_in(p.env, journal.fd, j.folder));
      if (j.earlier.empty()) clear_folder(p, {});
      return true;
    }
    if (!j.earlier_folder.empty() && journal.fd >= 0) {
      static_cast<void>(remove_host_folder_in(p.env, journal.fd, j.earlier_folder));
    }
    // Undo puts back only what the run changed.
    held_folder saved = p.saved_folder(j.folder);
    for (const journal_file& f : j.files) {
      if (f.change == FileChange::kKept && saved.fd >= 0) {
        static_cast<void>(remove_host_file_in(p.env, saved.fd, f.name));
      }
    }
    return true;
  }
  if (changed && remove_record(p)) {
    clear_folder(p, {});
    print(j.out, format_of(kJournalMessages, JournalMessage::kCantComplete),
          p.shown_folder().c_str());
  } else {
    print(j.out, format_of(kJournalMessages, JournalMessage::kNextRunRollsBack),
          p.shown_folder().c_str());
  }
  return false;
}

void note_stopped_run(const HostNotes& n, const run_journal& j) {
  if (j.dos == nullptr) return;
  long changed = std::count_if(j.files.begin(), j.files.end(),
                               [](const journal_file& f) { return f.change != FileChange::kKept; });
  if (changed == 0) return;
  const char* files = changed == 1 ? "file" : "files";
  const char* them = changed == 1 ? "it" : "them";
  host_note(n, format_of(kJournalMessages, JournalMessage::kStoppedRun), changed, files, them);
}

}  // namespace qz
