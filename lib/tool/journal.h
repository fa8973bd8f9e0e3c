// The run journal of QZTBLINS and QZTBLREM, kept in the hidden folder .qzjournal of
// the product directory (its files: journal_store.h), so that a run changes its files
// all or not at all, and the last run can be undone (QZTBLUND).
//
// The steps of a run, all under its lock:
//   1. recover_journal: an incomplete journal (its run was killed) is rolled back,
//      an undoing one (its undo was killed) is finished, each with one line.
//   2. begin_journal, before the first change: the files are saved into a new
//      saved<N>, which is made durable; then JOURNAL names it, "incomplete", and is
//      made durable. The earlier journal's folder stays until step 4.
//   3. the run changes files; every replacement and removal is noted.
//   4. finish_journal, whatever the run's status: JOURNAL becomes "complete" with
//      what the run left, and the earlier folder goes. A run that changed nothing
//      puts the earlier JOURNAL back, so it replaces no journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/platform/dos.h"
#include "lib/platform/output.h"
#include "lib/tool/host_note.h"
#include "lib/tool/journal_store.h"

namespace qz {

struct journal_file {
  std::string name;   // its name in the product directory
  std::string entry;  // host path of that name
  std::string host;   // host path of its content (a link resolved)
  FileChange change = FileChange::kKept;
  std::string digest;  // kReplaced: content_digest of what the run left
};

// The journal of one run of QZTBLINS or QZTBLREM, set up by the run once it knows its
// drive and output stream. A run without one (dos null) keeps no journal.
struct run_journal {
  Dos* dos = nullptr;
  Output* out = nullptr;  // where its lines go
  char drive = 0;
  std::string command_line;  // each argument %-encoded, separated by blanks
  // DOS paths the run may change besides the table of tables, the application-names
  // file and the tables of the directory search.
  std::vector<std::string> also;

  bool begun = false;
  int product_dir = -2;  // begun: the product directory, held until finish_journal
  std::string folder;  // this run's saved<N>
  std::vector<journal_file> files;
  std::string earlier;         // the JOURNAL in force before begin_journal; "" none
  std::string earlier_folder;  // the folder it names
};

// The command line to record: the program's name and argv[1] to argv[argc - 1] as the
// run was given them (before any is upper-cased in place).
[[nodiscard]] std::string journal_command_line(const char* program, int argc, char** argv);

// Step 1, right after the run's lock. true when there was nothing to do, or when the
// interrupted run was rolled back (or the undo finished) and the journal removed,
// after "Rolled back the interrupted run <command>" (or "Finished the interrupted
// undo of <command>"). false after a line naming the file that could not be put back
// or the journal that could not be read or removed; the journal stays.
[[nodiscard]] bool recover_journal(run_journal& j);

// Step 2; does nothing once begun. false after "Unable to write the journal <folder>;
// nothing was changed.", with the product's files and the earlier journal as they were.
// Where this user may not write the product directory (EACCES), no file there can
// change: true, and the run goes on without a journal (j.dos becomes null).
[[nodiscard]] bool begin_journal(run_journal& j);

// Whether the run may change the file at host path `path` (as Dos::handle_path gives
// it, or the host path of its name): always without a journal; with one, only once it
// is begun and holds what the file held before. A file that turned up after the
// journal began is not changed, so that an undo puts back the whole run.
[[nodiscard]] bool journal_covers(const run_journal& j, const std::string& path);

// Step 3: the file at host path `path` (as Dos::handle_path gives it) now holds the n
// bytes at data, or was removed (the host path of its name).
void note_replaced(run_journal& j, const std::string& path, const std::uint8_t* data,
                   std::size_t n);
void note_removed(run_journal& j, const std::string& path);

// Step 4; does nothing when the journal was never begun. false after a line saying that
// the journal could not be completed, and whether the run can no longer be undone or
// will be rolled back by the next run.
[[nodiscard]] bool finish_journal(run_journal& j);

// After a run that ends with status 1 and whose journal was finished: where it changed
// files, one note, "PROGRAM: this run changed N files before it stopped; QZTBLUND puts
// them back". Nothing where it changed none or kept no journal.
void note_stopped_run(const HostNotes& n, const run_journal& j);

}  // namespace qz
