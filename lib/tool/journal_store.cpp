/*
 * Turns a run's journal between its text form and journal_record, and does the file work around
 * it: finding, reading, replacing and removing the record and its saved folders. Reading goes from
 * read_record, which opens the folders through the held directory of a journal_place, to
 * parse_record, which rejects what does not fit the format. The two report functions at the end
 * build a place of their own, read the record and derive what it means for the product's files
 * now. The held directory handle is the state they share; it is opened on first use and closed
 * with the place.
 */
#include "lib/tool/journal_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "lib/format/bytes.h"
#include "lib/format/digest.h"
#include "lib/platform/host_files.h"
#include "lib/platform/replace_file.h"
#include "lib/tool/directory.h"

namespace qz {
namespace {

constexpr char kRecordName[] = "JOURNAL";
constexpr char kHeading[] = "QZ run journal 1";
// 1048576 bytes, the bound read_record passes when it loads the record.
constexpr std::size_t kRecordLimit = std::size_t{1} << 20;

// "x:\QZSYS", the table template's directory.
std::string product_dos_path(char drive) {
  // The count stops one short of the file name, which leaves out the backslash before it; dos_path
  // and shown_folder add their own.
  std::string path(kTableOfTablesTemplate, kNamePos - 1);
  path[kDrivePos] = drive;
  return path;
}

std::string upper(std::string s) {
  for (char& c : s) c = dos_upper(c);
  return s;
}

// Gives -1 for lower-case digits too: encode_argument writes upper case, so "%2f" is not an escape
// here.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes encode_argument and fails on a '%' without two upper-case hex digits after it. On failure
// out holds what was decoded up to there.
bool decode(std::string_view s, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // Both digits must lie inside s: in "A%41" the '%' is at 1 and 1 + 2 < 4, so it decodes to
    // "AA"; "A%4" fails.
    if (i + 2 >= s.size()) return false;
    int hi = hex_value(s[i + 1]);
    int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

const char* state_word(JournalState s) {
  switch (s) {
    case JournalState::kComplete:
      return "complete";
    case JournalState::kUndoing:
      return "undoing";
    default:
      return "incomplete";
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a recorded command line is made of: encoded arguments between blanks.
bool is_command_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// Exactly 16 lower-case hex digits. may_put_back compares the digest as text, so another spelling
// of the same value would not match.
bool is_digest(const std::string& s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Takes the first line off text (without its line end); false when there is none.
bool take_line(std::string_view& text, std::string_view* line) {
  std::size_t end = text.find('\n');
  // A last line without its '\n' counts as no line, so a record cut off in the middle does not
  // parse.
  if (end == std::string_view::npos) return false;
  *line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// Takes the next line off text and gives what follows "key ". The value may be empty, as from "pid
// ", so callers check it themselves. The line is used up even when the key does not match, hence
// fields are read in their one fixed order.
bool take_field(std::string_view& text, std::string_view key, std::string_view* value) {
  std::string_view line;
  if (!take_line(text, &line) || line.size() <= key.size() ||
      line.substr(0, key.size()) != key || line[key.size()] != ' ') {
    return false;
  }
  *value = line.substr(key.size() + 1);
  return true;
}

}  // namespace

// "A B%" becomes "A%20B%25". Blanks and line ends never come through as they are, which lets the
// record use them as separators.
std::string encode_argument(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // A plain char may be signed; a byte such as 0xE9 must be 233 here, or the shift below would
    // give a negative index into kHex.
    auto c = static_cast<unsigned char>(ch);
    if (c > ' ' && c < 0x7F && c != '%') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string shown_command(const std::string& command_line) {
  std::string out;
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    if (command_line[i] == '%' && i + 2 < command_line.size()) {
      int hi = hex_value(command_line[i + 1]);
      int lo = hex_value(command_line[i + 2]);
      // Only printable results are decoded: "%20" shows as a blank and "%25" as '%', while "%0A"
      // stays as those three characters.
      if (hi >= 0 && lo >= 0 && hi * 16 + lo >= ' ' && hi * 16 + lo < 0x7F) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(command_line[i]);
  }
  // A record's bytes may be anyone's: control bytes never reach the terminal.
  return masked(out);
}

// The order of lines is the one parse_record demands, and a kKept file gets its bare name. Nothing
// is checked here: r.folder and r.command_line go in as they are, so a line end in either would
// give a text that does not parse.
std::string format_record(const journal_record& r) {
  std::string text = std::string(kHeading) + "\n";
  text += std::string("state ") + state_word(r.state) + "\n";
  text += "pid " + std::to_string(r.pid) + "\n";
  text += "saved " + r.folder + "\n";
  text += "command " + r.command_line + "\n";
  for (const journal_record::file& f : r.files) {
    text += "file " + encode_argument(f.name);
    if (f.change == FileChange::kReplaced) text += " replaced " + f.digest;
    if (f.change == FileChange::kRemoved) text += " removed";
    text += "\n";
  }
  return text + "end\n";
}

unsigned long saved_number(const std::string& name) {
  const std::size_t n = std::strlen(kSavedPrefix);
  // At most nine digits may follow the prefix, which keeps the value within kLastSavedNumber and
  // lets stoul below convert it without overflow. "saved12" gives 12; "saved", "saved012" and
  // "saved1234567890" give 0.
  if (name.size() <= n || name.size() > n + 9 || name.compare(0, n, kSavedPrefix) != 0) return 0;
  std::string_view digits = std::string_view(name).substr(n);
  if (!all_digits(digits) || digits[0] == '0') return 0;
  return std::stoul(std::string(digits));
}

bool is_product_file_name(const std::string& name) {
  if (!is_dos_83_name(name) || name.size() != 12) return false;
  // Compared in upper case, so "qztabtab.ld4" passes too; the record keeps the name in its own
  // spelling.
  const std::string u = upper(name);
  if (u == "QZTABTAB.LD4" || u == "QZAPNAME.LD4") return true;
  // Positions 2 and 3 are free: in "QZABTABL.LD4" the eight characters from 4 on are "TABL.LD4".
  return u.compare(0, 2, "QZ") == 0 && u.compare(4, 8, "TABL.LD4") == 0;
}

// Fills r as it goes and appends to r->files without clearing it, so pass a fresh record and do
// not use it after false.
bool parse_record(const std::string& bytes, journal_record* r) {
  std::string_view text = bytes;
  std::string_view line;
  std::string_view value;
  if (!take_line(text, &line) || line != kHeading) return false;
  if (!take_field(text, "state", &value)) return false;
  if (value == "incomplete") r->state = JournalState::kIncomplete;
  else if (value == "complete") r->state = JournalState::kComplete;
  else if (value == "undoing") r->state = JournalState::kUndoing;
  else return false;
  // Nine digits at most, so that stol cannot overflow even a 32-bit long.
  if (!take_field(text, "pid", &value) || value.size() > 9 || !all_digits(value)) return false;
  r->pid = std::stol(std::string(value));
  if (!take_field(text, "saved", &value) || !is_saved_folder(std::string(value))) return false;
  r->folder = value;
  if (!take_field(text, "command", &value) || !is_command_text(value)) return false;
  r->command_line = value;
  std::set<std::string> names;
  for (;;) {
    if (!take_line(text, &line)) return false;
    // Nothing may follow "end", not even an empty line.
    if (line == "end") return text.empty();
    // The count is tested before the line is taken: kRecordFileLimit file lines pass, and one more
    // fails.
    if (line.substr(0, 5) != "file " || r->files.size() == kRecordFileLimit) return false;
    line.remove_prefix(5);
    journal_record::file f;
    std::size_t blank = line.find(' ');
    if (!decode(line.substr(0, blank), &f.name) || !is_product_file_name(f.name) ||
        !names.insert(f.name).second) {
      return false;
    }
    // Without a blank the file is a kept one. "file NAME " with a trailing blank also has an empty
    // rest, but is refused below because its blank was found.
    std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    if (rest == "removed") {
      f.change = FileChange::kRemoved;
    } else if (rest.substr(0, 9) == "replaced ") {
      f.change = FileChange::kReplaced;
      f.digest = rest.substr(9);
      if (!is_digest(f.digest)) return false;
    } else if (!rest.empty() || blank != std::string_view::npos) {
      return false;
    }
    // A complete journal lists what its run left; an incomplete one, what it may change.
    if ((f.change == FileChange::kKept) != (r->state == JournalState::kIncomplete)) return false;
    r->files.push_back(std::move(f));
  }
}

journal_place::journal_place(Dos& d, Output* o, char drive, int held)
    : dos(d), env(d.env()), out(o), product_dos(product_dos_path(drive)), product_dir_(held) {
  // An empty host path means there is no such directory: product_dir then gives -1 and read_record
  // reports no journal.
  product = dos.host_path(product_dos.c_str());
}

journal_place::~journal_place() { close_host_folder(env, product_dir_); }

// Ownership passes to the caller. Going back to -2 keeps the destructor from closing the handle,
// and a later product_dir call would open the directory anew. The result is -1 when an earlier
// opening failed.
int journal_place::release_product_dir() {
  int held = product_dir_;
  product_dir_ = -2;
  return held;
}

int journal_place::product_dir() const {
  // A failure is kept as -1 and not tried again for the life of this place.
  if (product_dir_ == -2) product_dir_ = product.empty() ? -1 : open_host_folder(env, product);
  return product_dir_;
}

held_folder journal_place::journal_folder() const {
  int dir = product_dir();
  return held_folder(env, dir < 0 ? -1 : open_host_folder_in(env, dir, kJournalFolderName));
}

held_folder journal_place::saved_folder(const std::string& run_folder) const {
  // The journal folder is held just long enough to open the folder inside it; the handle returned
  // is independent of it.
  held_folder journal = journal_folder();
  return held_folder(env, journal.fd < 0 ? -1 : open_host_folder_in(env, journal.fd, run_folder));
}

FileInfo journal_place::record_attributes() const {
  FileInfo give;
  give.uid = kSameOwner;
  give.gid = kSameOwner;
  give.mode = 0600;
  FileInfo tables;
  if (host_entry(env, entry_of("QZTABTAB.LD4"), &tables) == HostEntry::kFile) {
    // Drops execute and special bits but keeps the owner able to read and write: a table of mode
    // 0440 gives 0640, one of 0644 gives 0644.
    give.mode = (tables.mode & 0666) | 0600;
  }
  return give;
}

std::string journal_place::dos_path(const std::string& name) const {
  return product_dos + "\\" + name;
}

std::string journal_place::shown_path(const std::string& name) const {
  return masked(dos_path(upper(name)));
}

std::string journal_place::shown_folder() const { return product_dos + "\\" + kJournalFolderName; }

// Goes through the DOS name lookup rather than joining host paths, so the spelling on the host may
// differ from name.
std::string journal_place::entry_of(const std::string& name) const {
  return dos.host_path(dos_path(name).c_str());
}

std::string journal_place::shown_record() const {
  return shown_folder() + "\\" + kRecordName;
}

// On kUnreadable, text may already hold the bytes and r part of the record, since parsing comes
// last; rely on r only after kRead.
ReadRecord read_record(const journal_place& p, journal_record* r, std::string* text) {
  // Most runs find no journal, and need not hold the directory for that.
  if (p.product.empty() ||
      host_entry(p.env, join_path(p.product, kJournalFolderName)) == HostEntry::kMissing) {
    return ReadRecord::kNone;
  }
  // The journal folder's entry is not missing by now, so a product directory that cannot be held
  // is an error, not the absence of a journal.
  if (p.product_dir() < 0) return ReadRecord::kUnreadable;
  // A link, a pipe or a device in the record's place is never followed nor read: only
  // what a run makes there is read (kRead), nothing there is no journal (kNone).
  auto found = [](HostEntry entry, HostEntry made) {
    return entry == HostEntry::kMissing ? ReadRecord::kNone
           : entry == made              ? ReadRecord::kRead
                                        : ReadRecord::kUnreadable;
  };
  ReadRecord folder_found =
      found(host_entry_in(p.env, p.product_dir(), kJournalFolderName), HostEntry::kDirectory);
  if (folder_found != ReadRecord::kRead) return folder_found;
  held_folder folder = p.journal_folder();
  // The entry was a directory a moment ago; failing to open it must not pass for "no journal", or
  // a run would go on over an interrupted one.
  if (folder.fd < 0) return ReadRecord::kUnreadable;
  ReadRecord record_found = found(host_entry_in(p.env, folder.fd, kRecordName), HostEntry::kFile);
  if (record_found != ReadRecord::kRead) return record_found;
  std::vector<std::uint8_t> bytes;
  if (!read_host_file_in(p.env, folder.fd, kRecordName, kRecordLimit, bytes).done()) {
    return ReadRecord::kUnreadable;
  }
  text->assign(bytes.begin(), bytes.end());
  return parse_record(*text, r) ? ReadRecord::kRead : ReadRecord::kUnreadable;
}

bool write_record(const journal_place& p, const std::string& text, bool durable) {
  held_folder folder = p.journal_folder();
  if (folder.fd < 0 ||
      !write_host_file_in(p.env, folder.fd, kRecordName, text.data(), text.size(),
                          p.record_attributes())
           .done()) {
    return false;
  }
  // The record is already replaced here, so false from the sync means it is in place but perhaps
  // not yet on the disk.
  return !durable || sync_host_folder(p.env, folder.fd);
}

bool remove_record(const journal_place& p) {
  held_folder folder = p.journal_folder();
  return folder.fd >= 0 && remove_host_file_in(p.env, folder.fd, kRecordName);
}

void clear_folder(const journal_place& p, const std::vector<std::string>& keep) {
  {
    // This scope closes the folder's handle before the folder itself is removed below.
    held_folder folder = p.journal_folder();
    std::vector<std::string> names;
    // When the folder cannot be listed, it is left in place as well.
    if (folder.fd < 0 || !list_host_folder(p.env, folder.fd, names).done()) return;
    for (const std::string& name : names) {
      if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
      // What stays is taken with the next journal.
      static_cast<void>(remove_host_folder_in(p.env, folder.fd, name));
    }
  }
  // JOURNAL gets no special treatment: unless keep names it, it goes with the rest.
  if (keep.empty()) {
    static_cast<void>(remove_host_folder_in(p.env, p.product_dir(), kJournalFolderName));
  }
}

// bytes holds the whole file only after kRead; after kTooLarge it is just the beginning, and after
// a failed read the zeroed buffer.
ProductRead read_product_file(const journal_place& p, const std::string& name,
                              std::vector<std::uint8_t>& bytes, int* error) {
  *error = 0;
  const std::string path = p.dos_path(name);
  int h = p.dos.open(path.c_str(), OpenMode::kRead);
  if (h < 0) {
    *error = p.dos.last_error();
    return *error == ENOENT || *error == ENOTDIR ? ProductRead::kMissing : ProductRead::kFailed;
  }
  // One byte more than the limit tells a file of exactly 1048576 bytes, which is read, from a
  // larger one, which fills the extra byte and gives kTooLarge.
  bytes.assign(kSavedFileLimit + 1, 0);
  long got = p.dos.read(h, bytes.data(), bytes.size());
  // Taken before close, which could replace the last error.
  if (got < 0) *error = p.dos.last_error();
  p.dos.close(h);
  if (got < 0) return ProductRead::kFailed;
  bytes.resize(static_cast<std::size_t>(got));
  return bytes.size() > kSavedFileLimit ? ProductRead::kTooLarge : ProductRead::kRead;
}

bool has_saved_file(const journal_place& p, const std::string& run_folder,
                    const std::string& name) {
  held_folder saved = p.saved_folder(run_folder);
  return saved.fd >= 0 && host_entry_in(p.env, saved.fd, name) == HostEntry::kFile;
}

journal_summary read_journal_summary(Dos& dos, char drive) {
  // The place needs an output, but nothing on this path prints to it.
  journal_place p(dos, standard_stream(1), drive);
  journal_summary s;
  journal_record r;
  std::string text;
  switch (read_record(p, &r, &text)) {
    case ReadRecord::kNone:
      return s;
    case ReadRecord::kUnreadable:
      s.state = JournalState::kUnreadable;
      return s;
    case ReadRecord::kRead:
      break;
  }
  s.state = r.state;
  s.command_line = shown_command(r.command_line);
  // An incomplete record lists what the run may change, not what it did, so changed stays empty
  // for it.
  if (r.state != JournalState::kIncomplete) {
    for (const journal_record::file& f : r.files) s.changed.push_back(p.shown_path(f.name));
  }
  return s;
}

namespace {

// Whether put_back would give file f of the record its saved content (or finds it
// there already): its saved copy can be read, and the file may be written or holds
// that content.
bool rollback_puts_back(const journal_place& p, const journal_record& r,
                        const journal_record::file& f) {
  held_folder saved = p.saved_folder(r.folder);
  std::vector<std::uint8_t> bytes;
  FileInfo info;
  if (saved.fd < 0 ||
      !read_host_file_in(p.env, saved.fd, f.name, kSavedFileLimit, bytes, &info).done()) {
    return false;
  }
  // Anything but a denial will do, as put_back creates a file that is missing; a denied file is
  // fine only when it already holds the saved bytes.
  if (p.dos.access(p.dos_path(f.name).c_str(), AccessMode::kWrite) != Access::kDenied) return true;
  std::vector<std::uint8_t> now;
  int error = 0;
  return read_product_file(p, f.name, now, &error) == ProductRead::kRead && now == bytes;
}

}  // namespace

UndoCheck may_put_back(const journal_place& p, const journal_record& r,
                       const journal_record::file& f, int* error) {
  std::vector<std::uint8_t> bytes;
  *error = 0;
  // A removed file that is still missing leaves ENOENT in *error although the answer can be
  // kPossible; error has a meaning for the caller only with kUnreadable.
  ProductRead now = read_product_file(p, f.name, bytes, error);
  bool same = false;
  // A folder or another kind of file in its place has changed since, as a file has.
  bool unreadable = now == ProductRead::kFailed && *error != EISDIR && *error != EINVAL;
  // For a removed file any readable content counts as a change. For a replaced one a missing or
  // too large file does, because same then stays false.
  if (f.change == FileChange::kRemoved) {
    same = now == ProductRead::kMissing;
  } else if (now == ProductRead::kRead) {
    same = content_digest(bytes.data(), bytes.size()) == f.digest;
  }
  if (unreadable) return UndoCheck::kUnreadable;
  if (!same) return UndoCheck::kChanged;
  // A removed file has nothing there to be write-protected, so this is asked just for replaced
  // ones.
  if (f.change == FileChange::kReplaced &&
      p.dos.access(p.dos_path(f.name).c_str(), AccessMode::kWrite) != Access::kGranted) {
    return UndoCheck::kReadOnly;
  }
  if (!has_saved_file(p, r.folder, f.name)) return UndoCheck::kNotSaved;
  return UndoCheck::kPossible;
}

std::vector<std::string> files_undo_puts_back(Dos& dos, char drive) {
  journal_place p(dos, standard_stream(1), drive);
  journal_record r;
  std::string text;
  if (read_record(p, &r, &text) != ReadRecord::kRead) return {};
  std::vector<std::string> names;
  for (const journal_record::file& f : r.files) {
    if (r.state == JournalState::kComplete) {
      int error = 0;
      // All or nothing: one file that cannot be undone empties the whole list, even after names
      // were collected.
      if (may_put_back(p, r, f, &error) != UndoCheck::kPossible) return {};
    } else if (!rollback_puts_back(p, r, f)) {
      return {};  // the rollback stops at this file
    }
    names.push_back(f.name);
  }
  return names;
}

}  // namespace qz
