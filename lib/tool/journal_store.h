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

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/platform/dos.h"
#include "lib/platform/host_files.h"
#include "lib/platform/output.h"

namespace qz {

enum class JournalState {
  kNone,        // no journal: nothing to roll back or undo
  kIncomplete,  // its run did not end: the next QZTBLINS, QZTBLREM or QZTBLUND rolls it back
  kUndoing,     // its undo did not end: the next of those runs finishes the undo
  kComplete,    // its run ended: QZTBLUND can undo it
  kUnreadable,  // a JOURNAL that cannot be read or is not one: no run goes on
};

// What the run did to one file it recorded.
enum class FileChange { kKept, kReplaced, kRemoved };

// The run journal's hidden folder in a product directory.
inline constexpr char kJournalFolderName[] = ".qzjournal";
constexpr char kSavedPrefix[] = "saved";
// The most files a record names: 31 tables, the table of tables, the application-names
// file, and tables the directory search finds beside them.
constexpr std::size_t kRecordFileLimit = 64;
// A saved content larger than this is no file of a product.
constexpr std::size_t kSavedFileLimit = std::size_t{1} << 20;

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
// false when text is not a journal that a run could have written: any other line, a
// name that is not one of the product's own files (QZTABTAB.LD4, QZAPNAME.LD4 or a
// QZxxTABL.LD4, plain DOS names, so nothing that leads out of the product directory)
// or that comes twice, more than kRecordFileLimit of them, a saved folder that is not
// one the writer makes, a command with a byte outside ' ' to '~', an incomplete
// journal with changes or a complete one without.
[[nodiscard]] bool parse_record(const std::string& text, journal_record* r);
// Whether name is one of the product's own files, as a record may name them.
[[nodiscard]] bool is_product_file_name(const std::string& name);

// What a journal says, for programs that report on a product (checks, previews).
struct journal_summary {
  JournalState state = JournalState::kNone;
  std::string command_line;          // "QZTBLINS QX /DC", as the run was given it
  std::vector<std::string> changed;  // complete or undoing: the DOS paths the run changed
};

// The journal of the product directory of drive `drive` as it is now; takes no lock
// and changes nothing.
[[nodiscard]] journal_summary read_journal_summary(Dos& dos, char drive);

// The names in the product directory of drive `drive` of the files that QZTBLUND would
// give their content from before the journal's run now: of an incomplete or undoing
// journal, every recorded file that may be written; of a complete one, every file its
// run changed, when QZTBLUND would undo it (may_put_back holds for each), else none.
// Takes no lock and changes nothing.
[[nodiscard]] std::vector<std::string> files_undo_puts_back(Dos& dos, char drive);

// A word without blanks or line ends: every byte outside '!' to '~', and '%', as %XX.
[[nodiscard]] std::string encode_argument(std::string_view s);
// A recorded command line as a message shows it: printable characters as they are,
// anything else still %-encoded so that it stays one line; a control byte that the
// record holds as it is shows as '?'.
[[nodiscard]] std::string shown_command(const std::string& command_line);
// Whether name is saved<N> as the writer makes it: N from 1 to kLastSavedNumber,
// without leading zeros. 0 when it is not; else N.
constexpr unsigned long kLastSavedNumber = 999999999;
[[nodiscard]] unsigned long saved_number(const std::string& name);
[[nodiscard]] inline bool is_saved_folder(const std::string& name) {
  return saved_number(name) != 0;
}

// A folder held open while the object lives (fd -1: it could not be opened).
struct held_folder {
  held_folder(Env& e, int d) : env(e), fd(d) {}
  ~held_folder() { close_host_folder(env, fd); }
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  Env& env;
  int fd;
};

// Where the journal of one product directory lives, with the names its messages use.
// The product directory is held open while the place lives, once needed; .qzjournal,
// its record and its folders are reached only through it, never through a link.
struct journal_place {
  // held: the product directory already held open (by a run's journal), which the
  // place takes over and closes; -2: opened when first needed.
  journal_place(Dos& dos, Output* out, char drive, int held = -2);
  ~journal_place();
  // Hands the held product directory over to the caller (-2 when none was opened).
  [[nodiscard]] int release_product_dir();
  journal_place(const journal_place&) = delete;
  journal_place& operator=(const journal_place&) = delete;

  // .qzjournal, and a saved<N> in it, held open; fd -1 when it is not a folder there.
  held_folder journal_folder() const;
  held_folder saved_folder(const std::string& run_folder) const;
  // What the record is made as: 0600, or the table of tables' bits for reading and
  // writing, so that it is as private as the tables it is about.
  FileInfo record_attributes() const;

  std::string dos_path(const std::string& name) const;    // "x:\QZSYS\<name>"
  // The same, upper-cased, control bytes as '?': a name read from a record.
  std::string shown_path(const std::string& name) const;
  std::string shown_folder() const;                       // "x:\QZSYS\.qzjournal"
  std::string shown_record() const;                       // "x:\QZSYS\.qzjournal\JOURNAL"
  // The host path of a name of the product directory, found as the tools find it.
  std::string entry_of(const std::string& name) const;

  // The product directory, held open from the first call on; -1 when it cannot be.
  int product_dir() const;

  Dos& dos;
  Env& env;
  Output* out;
  std::string product_dos;  // "x:\QZSYS"
  std::string product;      // its host path

 private:
  mutable int product_dir_ = -2;  // -2: not opened yet
};

enum class ProductRead { kRead, kMissing, kTooLarge, kFailed };
// Reads the file `name` of the product directory as the tools read it (Dos::open),
// up to kSavedFileLimit bytes; error gets the reason of a failure.
ProductRead read_product_file(const journal_place& p, const std::string& name,
                              std::vector<std::uint8_t>& bytes, int* error);
// Whether the saved folder holds a regular file `name` (never through a link).
[[nodiscard]] bool has_saved_file(const journal_place& p, const std::string& run_folder,
                                  const std::string& name);

enum class ReadRecord { kNone, kRead, kUnreadable };
// Reads and parses JOURNAL; text gets its bytes.
ReadRecord read_record(const journal_place& p, journal_record* r, std::string* text);
// Replaces JOURNAL by text; with `durable`, its folder entry is on the disk too.
[[nodiscard]] bool write_record(const journal_place& p, const std::string& text, bool durable);
// Removes JOURNAL; true when it is gone.
[[nodiscard]] bool remove_record(const journal_place& p);
// "Unable to read the journal x:\QZSYS\.qzjournal\JOURNAL."
void print_unreadable(const journal_place& p);

// Removes what .qzjournal holds but the names in keep (files and folders), and
// .qzjournal itself when nothing is kept. Does what it can.
void clear_folder(const journal_place& p, const std::vector<std::string>& keep);

// Whether QZTBLUND may put back file f of the complete journal r: it still holds what
// the run left (a removed file is still missing), may be written, and has its content in
// the journal. kUnreadable sets *error to the errno of the read that failed.
enum class UndoCheck { kPossible, kUnreadable, kChanged, kReadOnly, kNotSaved };
[[nodiscard]] UndoCheck may_put_back(const journal_place& p, const journal_record& r,
                                   const journal_record::file& f, int* error);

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
