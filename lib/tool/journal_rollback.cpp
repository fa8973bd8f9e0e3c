// Putting a journal's files back and removing it: the part of the journal's files with
// messages, which QZTBLINS, QZTBLREM and QZTBLUND print alike (a program that only
// reads a journal links none of them).
#include <algorithm>
#include <string_view>

#include "lib/platform/host_files.h"
#include "lib/tool/journal_store.h"

namespace qz {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Removes the hidden temporary files ".NAME.<pid>.<n>.tmp" left beside the recorded
// files: by the killed run, or by a rollback or undo killed after it. Under the lock no
// other run of ours writes beside them.
void remove_temporaries(const journal_place& p, const journal_record& r) {
  std::vector<std::string> names;
  if (!list_host_directory(p.env, p.product, names).done()) return;
  for (const journal_record::file& f : r.files) {
    const std::string head = "." + f.name + ".";
    for (const std::string& name : names) {
      if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0 ||
          !name.ends_with(".tmp")) {
        continue;
      }
      std::string_view middle(name);
      middle = middle.substr(head.size(), middle.size() - head.size() - 4);
      std::size_t dot = middle.find('.');
      if (dot != std::string_view::npos && all_digits(middle.substr(0, dot)) &&
          all_digits(middle.substr(dot + 1))) {
        static_cast<void>(remove_host_file(p.env, join(p.product, name)));
      }
    }
  }
}

}  // namespace

bool put_back(const journal_place& p, const journal_record& r,
              void (*restored)(const journal_place&, const std::string&)) {
  remove_temporaries(p, r);
  // Names come and go behind the DOS services here; their kept listings must not hide
  // a file put back under a name of its own spelling.
  p.dos.names_changed();
  for (const journal_record::file& f : r.files) {
    const std::string saved = p.saved(r.folder, f.name);
    const std::string entry = p.entry_of(f.name);
    HostEntry now = host_entry(p.env, entry);
    bool fails = host_entry(p.env, saved) != HostEntry::kFile;
    bool same = false;
    if (!fails && now == HostEntry::kFile) {
      Comparison c = compare_host_files(p.env, p.content_of(entry), saved);
      fails = c == Comparison::kFailed;
      same = c == Comparison::kSame;
      // A read-only file is not changed, for a restore neither.
      fails = fails || (!same && p.dos.access(p.dos_path(f.name).c_str(), AccessMode::kWrite) !=
                                     Access::kGranted);
    } else if (now != HostEntry::kMissing) {
      fails = true;
    }
    if (!fails && !same) {
      std::string target = now == HostEntry::kFile ? p.content_of(entry) : entry;
      fails = !restore_host_file(p.env, saved, target);
      p.dos.names_changed();
    }
    if (fails) {
      print(p.out, "Unable to restore %s from the journal.\n", p.shown_path(f.name).c_str());
      return false;
    }
    if (restored != nullptr && !same) restored(p, f.name);
  }
  return true;
}

bool remove_journal(const journal_place& p) {
  if (!remove_host_file(p.env, p.record)) {
    print(p.out, "Unable to remove the journal %s.\n", p.shown_folder().c_str());
    return false;
  }
  // The record's removal durable before the saved files go: a power loss must not
  // bring back a record whose saved files are gone. Kept, they go with the next run.
  if (sync_host_directory(p.env, p.folder)) clear_folder(p, {});
  return true;
}

// The line comes once the journal is gone, the rollback done.
bool roll_back(const journal_place& p, const journal_record& r) {
  if (!put_back(p, r) || !remove_journal(p)) return false;
  print(p.out,
        r.state == JournalState::kUndoing ? "Finished the interrupted undo of %s\n"
                                          : "Rolled back the interrupted run %s\n",
        shown_command(r.command_line).c_str());
  return true;
}

void print_unreadable(const journal_place& p) {
  print(p.out, "Unable to read the journal %s.\n", p.shown_record().c_str());
}

}  // namespace qz
