// The files of a run journal, in the hidden folder .qzjournal of a product directory:
//   JOURNAL     the record of the last run, a text replaced whole by rename:
//                 QZ run journal 1
//                 state incomplete | complete | undoing
//                 pid <the process that wrote it>
//                 saved saved<N>
//                 command <the command line, each argument %-encoded>
//                 file <name> [replaced <digest of what the run left> | removed] ...
//                 end
//               While the run goes on (incomplete), one file line per file it may
//               change; once complete, one per file it changed, with what it left.
//   saved<N>/   the content each of those files had before the run, under its name in
//               the product directory: a hard link (every rewrite renames, so the link
//               keeps the old content), or a copy where the file system has no links.
// What the run journal (journal.h), QZTBLUND and the programs that report on a product
// share: reading and writing JOURNAL, and (journal_rollback.cpp, with its messages)
// putting the saved content back and removing the journal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/output.h"

namespace qz {

// The run journal's hidden folder in a product directory.
inline constexpr char kJournalFolderName[] = ".qzjournal";

enum class JournalState {
  kNone,        // no journal: nothing to roll back or undo
  kIncomplete,  // its run did not end: the next QZTBLINS, QZTBLREM or QZTBLUND rolls it back
  kUndoing,     // its undo did not end: the next of those runs finishes the undo
  kComplete,    // its run ended: QZTBLUND can undo it
  kUnreadable,  // a JOURNAL that cannot be read or is not one: no run goes on
};

// What the run did to one file it recorded.
enum class FileChange { kKept, kReplaced, kRemoved };

constexpr char kSavedPrefix[] = "saved";

// JOURNAL as read or to be written.
struct journal_record {
  JournalState state = JournalState::kIncomplete;
  long pid = 0;
  std::string folder;        // saved<N>
  std::string command_line;  // each argument %-encoded, separated by blanks
  struct file {
    std::string name;  // in the product directory
    FileChange change = FileChange::kKept;
    std::string digest;  // kReplaced: content_digest of what the run left
  };
  std::vector<file> files;
};

[[nodiscard]] std::string format_record(const journal_record& r);
// false when text is not a journal: any other line, a name that would lead out of the
// product directory, an incomplete journal with changes or a complete one without.
[[nodiscard]] bool parse_record(const std::string& text, journal_record* r);

// What a journal says, for programs that report on a product (checks, previews).
struct journal_summary {
  JournalState state = JournalState::kNone;
  std::string command_line;          // "QZTBLINS QX /DC", as the run was given it
  std::vector<std::string> changed;  // complete or undoing: the DOS paths the run changed
};

// The journal of the product directory of drive `drive` as it is now; takes no lock
// and changes nothing.
[[nodiscard]] journal_summary read_journal_summary(Dos& dos, char drive);

// A word without blanks or line ends: every byte outside '!' to '~', and '%', as %XX.
[[nodiscard]] std::string encode_argument(std::string_view s);
// A recorded command line as a message shows it: printable characters as they are,
// anything else still %-encoded so that it stays one line.
[[nodiscard]] std::string shown_command(const std::string& command_line);
// Whether name is saved<N>.
[[nodiscard]] bool is_saved_folder(const std::string& name);

// Where the journal of one product directory lives, with the names its messages use.
struct journal_place {
  journal_place(Dos& dos, Output* out, char drive);

  std::string dos_path(const std::string& name) const;    // "x:\QZSYS\<name>"
  std::string shown_path(const std::string& name) const;  // the same, upper-cased
  std::string shown_folder() const;                       // "x:\QZSYS\.qzjournal"
  std::string shown_record() const;                       // "x:\QZSYS\.qzjournal\JOURNAL"
  // The host path of a name of the product directory, found as the tools find it.
  std::string entry_of(const std::string& name) const;
  // Where the content of an entry lives: a link resolved, as Dos::open resolves it.
  std::string content_of(const std::string& entry) const;
  std::string saved(const std::string& run_folder, const std::string& name) const;

  Dos& dos;
  Env& env;
  Output* out;
  std::string product_dos;  // "x:\QZSYS"
  std::string product;      // its host path
  std::string folder;       // .qzjournal
  std::string record;       // .qzjournal/JOURNAL
};

enum class ReadRecord { kNone, kRead, kUnreadable };
// Reads and parses JOURNAL; text gets its bytes.
ReadRecord read_record(const journal_place& p, journal_record* r, std::string* text);
// Replaces JOURNAL by text; with `durable`, its folder entry is on the disk too.
[[nodiscard]] bool write_record(const journal_place& p, const std::string& text, bool durable);
// "Unable to read the journal x:\QZSYS\.qzjournal\JOURNAL."
void print_unreadable(const journal_place& p);

// Removes what .qzjournal holds but the names in keep (files and folders), and
// .qzjournal itself when nothing is kept. Does what it can.
void clear_folder(const journal_place& p, const std::vector<std::string>& keep);

// Gives every file of the record the content saved for it where it does not hold that
// already, crash-safely, after removing the hidden temporary files left beside the
// recorded files; calls restored(p, name) after each file put back. A read-only file
// is not changed. false after "Unable to restore <path> from the journal.".
[[nodiscard]] bool put_back(const journal_place& p, const journal_record& r,
                            void (*restored)(const journal_place&, const std::string&) = nullptr);

// Removes the journal; removing JOURNAL is what counts. false after "Unable to remove
// the journal <folder>.".
[[nodiscard]] bool remove_journal(const journal_place& p);

// Rolls back the run of an incomplete journal, or finishes the undo of an undoing one,
// and removes the journal; then "Rolled back the interrupted run <command>" or
// "Finished the interrupted undo of <command>". false after the line of put_back or
// remove_journal, with the journal kept.
[[nodiscard]] bool roll_back(const journal_place& p, const journal_record& r);

}  // namespace qz
