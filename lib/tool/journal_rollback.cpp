// Putting a journal's files back and removing it: the rollback of an interrupted run
// and the undo of a complete one, which QZTBLINS, QZTBLREM and QZTBLUND share (the
// journal's files themselves are journal_store.cpp's).
#include <algorithm>
#include <set>
#include <string_view>

#include "lib/platform/host_files.h"
#include "lib/tool/journal_store.h"
#include "lib/tool/tool_messages.h"

namespace qz {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the hidden temporary files ".NAME.<pid>.<n>.tmp" left beside the recorded
// files: by the killed run, or by a rollback or undo killed after it. Under the lock no
// other run of ours writes beside them. One pass over the directory, each name looked
// up among the recorded ones; only regular files go (a link goes itself).
void remove_temporaries(const journal_place& p, const journal_record& r) {
  std::vector<std::string> names;
  const int dir = p.product_dir();
  if (dir < 0 || !list_host_folder(p.env, dir, names).done()) return;
  std::set<std::string_view> recorded;
  for (const journal_record::file& f : r.files) recorded.insert(f.name);
  for (const std::string& name : names) {
    std::string_view rest(name);
    if (rest.size() < 2 || rest[0] != '.' || !rest.ends_with(".tmp")) continue;
    rest = rest.substr(1, rest.size() - 5);  // NAME.<pid>.<n>
    std::size_t second = rest.rfind('.');
    if (second == std::string_view::npos || second == 0) continue;
    std::size_t first = rest.rfind('.', second - 1);
    if (first == std::string_view::npos || !all_digits(rest.substr(first + 1, second - first - 1)) ||
        !all_digits(rest.substr(second + 1)) || recorded.count(rest.substr(0, first)) == 0) {
      continue;
    }
    if (host_entry_in(p.env, dir, name) != HostEntry::kDirectory) {
      static_cast<void>(remove_host_file_in(p.env, dir, name));
    }
  }
}

enum class PutBack { kSame, kRestored, kFailed };

// Gives the product's file `name` the saved bytes, as the tools replace a table: only
// where it lies inside the drive, through its held directory, never through a link
// out, keeping the owner and bits of the file it replaces (or, for a file the run
// removed, those of the saved copy). A file that may not be written is not changed.
PutBack put_back_file(const journal_place& p, const std::string& name,
                      const std::vector<std::uint8_t>& saved, const FileInfo& saved_info) {
  const std::string path = p.dos_path(name);
  std::vector<std::uint8_t> now;
  int error = 0;
  int h = p.dos.open(path.c_str(), OpenMode::kReadWriteCreate);
  if (h < 0) {
    // Read-only, or nothing this user may write: fine when it holds the bytes already.
    bool same = read_product_file(p, name, now, &error) == ProductRead::kRead && now == saved;
    return same ? PutBack::kSame : PutBack::kFailed;
  }
  now.assign(saved.size() + 1, 0);
  long got = p.dos.read(h, now.data(), now.size());
  int dir = -1;
  int fd = -1;
  std::string held;
  bool exists = p.dos.handle_place(h, &dir, &held, &fd) && fd >= 0;
  if (exists && got == static_cast<long>(saved.size()) &&
      std::equal(saved.begin(), saved.end(), now.begin())) {
    p.dos.close(h);
    return PutBack::kSame;
  }
  bool ok = got >= 0 && p.dos.replace(h, saved.data(), saved.size(), &saved_info);
  p.dos.close(h);
  return ok ? PutBack::kRestored : PutBack::kFailed;
}

}  // namespace

bool put_back(const journal_place& p, const journal_record& r,
              void (*restored)(const journal_place&, const std::string&)) {
  remove_temporaries(p, r);
  // Names come and go behind the DOS services here; their kept listings must not hide
  // a file put back under a name of its own spelling.
  p.dos.names_changed();
  held_folder saved = p.saved_folder(r.folder);
  for (const journal_record::file& f : r.files) {
    std::vector<std::uint8_t> bytes;
    FileInfo info;
    PutBack done = PutBack::kFailed;
    if (saved.fd >= 0 &&
        read_host_file_in(p.env, saved.fd, f.name, kSavedFileLimit, bytes, &info).done()) {
      done = put_back_file(p, f.name, bytes, info);
    }
    if (done == PutBack::kFailed) {
      print(p.out, format_of(kRollbackMessages, RollbackMessage::kCantRestore),
            p.shown_path(f.name).c_str());
      return false;
    }
    if (restored != nullptr && done == PutBack::kRestored) restored(p, f.name);
  }
  return true;
}

bool remove_journal(const journal_place& p) {
  if (!remove_record(p)) {
    print(p.out, format_of(kRollbackMessages, RollbackMessage::kCantRemove),
          p.shown_folder().c_str());
    return false;
  }
  // The record's removal durable before the saved files go: a power loss must not
  // bring back a record whose saved files are gone. Kept, they go with the next run.
  bool durable = false;
  {
    held_folder folder = p.journal_folder();
    durable = folder.fd >= 0 && sync_host_folder(p.env, folder.fd);
  }
  if (durable) clear_folder(p, {});
  return true;
}

// The line comes once the journal is gone, the rollback done.
bool roll_back(const journal_place& p, const journal_record& r) {
  if (!put_back(p, r) || !remove_journal(p)) return false;
  print(p.out,
        r.state == JournalState::kUndoing
            ? format_of(kRollbackMessages, RollbackMessage::kFinishedUndo)
            : format_of(kRollbackMessages, RollbackMessage::kRolledBack),
        shown_command(r.command_line).c_str());
  return true;
}

void print_unreadable(const journal_place& p) {
  print(p.out, format_of(kRollbackMessages, RollbackMessage::kCantRead), p.shown_record().c_str());
}

}  // namespace qz
