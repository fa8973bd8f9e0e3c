#include "lib/tool/journal.h"

#include <algorithm>
#include <cstring>

#include "lib/format/digest.h"
#include "lib/tool/directory.h"

namespace qz {
namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

template <typename Journal>
auto file_at(Journal& j, const std::string& path) -> decltype(&j.files[0]) {
  for (auto& f : j.files) {
    if (f.host == path || f.entry == path) return &f;
  }
  return nullptr;
}

// The files a run may change: the table of tables, the application-names file when it
// is there, every table of the directory search, and what the run adds. A table that
// the search misses now is one the run may not change (journal_covers).
void collect_files(run_journal& j, const journal_place& p) {
  Dos& dos = *j.dos;
  std::vector<std::string> entries;
  char path[kPathSize];
  build_path(path, kTableOfTablesTemplate, j.drive);
  entries.push_back(dos.host_path(path));
  std::memcpy(path + kNamePos, "QZAPNAME", 8);
  entries.push_back(dos.host_path(path));
  build_path(path, kTableTemplate, j.drive);
  path[kPrefixPos] = '?';
  path[kPrefixPos + 1] = '?';
  FindState search;
  for (bool found = dos.find_first(path, &search); found; found = dos.find_next(&search)) {
    std::memcpy(path + kNamePos, search.name, std::strlen(search.name) + 1);
    entries.push_back(dos.host_path(path));
  }
  for (const std::string& also : j.also) entries.push_back(dos.host_path(also.c_str()));
  j.files.clear();
  for (const std::string& entry : entries) {
    if (entry.empty() || host_entry(dos.env(), entry) != HostEntry::kFile) continue;
    if (file_at(j, entry) != nullptr) continue;
    journal_file f;
    f.name = entry.substr(entry.rfind('/') + 1);
    f.entry = entry;
    f.host = p.content_of(entry);
    j.files.push_back(std::move(f));
  }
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

// A saved<N> that no entry of .qzjournal has yet; "" when it cannot be listed.
std::string new_folder_name(const journal_place& p) {
  std::vector<std::string> names;
  if (!list_host_directory(p.env, p.folder, names).done()) return std::string();
  unsigned long next = 1;
  for (const std::string& name : names) {
    if (is_saved_folder(name)) {
      next = std::max(next, std::stoul(name.substr(std::strlen(kSavedPrefix))) + 1);
    }
  }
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
  j.earlier.clear();
  j.earlier_folder.clear();
  auto refuse = [&]() {
    print(j.out, "Unable to write the journal %s; nothing was changed.\n",
          p.shown_folder().c_str());
    return false;
  };
  collect_files(j, p);
  bool made = false;  // .qzjournal is new, and so holds nothing yet
  switch (host_entry(p.env, p.folder)) {
    case HostEntry::kMissing:
      made = true;
      if (!make_host_directory(p.env, p.folder)) return refuse();
      if (!sync_host_directory(p.env, p.product)) {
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
  j.folder = made ? std::string(kSavedPrefix) + "1" : new_folder_name(p);
  const std::string folder = join(p.folder, j.folder);
  // Leaves .qzjournal as it was before this run: the earlier journal, or nothing.
  auto undo_start = [&]() {
    static_cast<void>(remove_host_directory(p.env, folder));
    if (j.earlier.empty()) clear_folder(p, {});
    return refuse();
  };
  // A folder of that name, were it there, would not be this run's to remove.
  if (j.folder.empty() || !make_host_directory(p.env, folder)) {
    if (j.earlier.empty()) clear_folder(p, {});
    return refuse();
  }
  for (const journal_file& f : j.files) {
    if (save_host_file(p.env, f.host, join(folder, f.name)) == SaveResult::kFailed) {
      return undo_start();
    }
  }
  // The saved files, and the folder's own entry, durable before the record names them.
  if (!sync_host_directory(p.env, folder) || !sync_host_directory(p.env, p.folder)) {
    return undo_start();
  }
  if (!write_record(p, format_record(record_of(j, JournalState::kIncomplete)), false)) {
    return undo_start();
  }
  if (!sync_host_directory(p.env, p.folder)) {
    // JOURNAL names the new folder; only once the earlier one is back may it go.
    bool back = j.earlier.empty() ? remove_host_file(p.env, p.record)
                                  : write_record(p, j.earlier, false);
    if (back) return undo_start();
    return refuse();
  }
  j.begun = true;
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
  journal_place p(*j.dos, j.out, j.drive);
  const std::string folder = join(p.folder, j.folder);
  bool changed = std::any_of(j.files.begin(), j.files.end(),
                             [](const journal_file& f) { return f.change != FileChange::kKept; });
  bool written;
  if (changed) {
    written = write_record(p, format_record(record_of(j, JournalState::kComplete)), false);
  } else {
    // Nothing changed: the earlier journal stays the one in force.
    written = j.earlier.empty() ? remove_host_file(p.env, p.record)
                                : write_record(p, j.earlier, false);
  }
  if (written) {
    if (!changed) {
      static_cast<void>(remove_host_directory(p.env, folder));
      if (j.earlier.empty()) clear_folder(p, {});
      return true;
    }
    if (!j.earlier_folder.empty()) {
      static_cast<void>(remove_host_directory(p.env, join(p.folder, j.earlier_folder)));
    }
    // Undo puts back only what the run changed.
    for (const journal_file& f : j.files) {
      if (f.change == FileChange::kKept) {
        static_cast<void>(remove_host_file(p.env, join(folder, f.name)));
      }
    }
    return true;
  }
  if (changed && remove_host_file(p.env, p.record)) {
    clear_folder(p, {});
    print(j.out, "Unable to complete the journal %s; this run cannot be undone.\n",
          p.shown_folder().c_str());
  } else {
    print(j.out, "Unable to complete the journal %s; the next run will roll this run back.\n",
          p.shown_folder().c_str());
  }
  return false;
}

}  // namespace qz
