/*
 * Undoes the last recorded run on a product directory by replaying its journal backwards into the
 * files. undo_main answers a help request, settles the drive, takes the directory's lock and only
 * then calls undo_last_run. That function reads the journal record and either rolls back an
 * unfinished run or checks, marks, restores and finally drops the journal. The journal's state on
 * disk is what carries an undo across an interruption, so the order of those writes matters.
 */
#include "undo/undo_tool.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tool/command_line.h"
#include "lib/tool/help.h"
#include "lib/tool/journal_store.h"
#include "lib/tool/run_lock.h"
#include "lib/tool/undo_check.h"
#include "undo/undo_messages.h"

namespace qz {

using enum UndoMessage;

namespace {

// Handed to put_back as its callback, so the wording of the line stays in this tool.
void print_restored(const journal_place& p, const std::string& name) {
  print(p.out, format_of(kUndoMessages, kRestored), p.shown_path(name).c_str());
}

constexpr program_help kHelp = {
    "QZTBLUND",
    "QZTBLUND undoes the last run of QZTBLINS or QZTBLREM on the QZ product directory\n"
    "d:\\QZSYS, from the run journal that run left in d:\\QZSYS\\.qzjournal: every file\n"
    "the run changed gets back what it held before, once QZTBLUND has made sure that\n"
    "each still holds what the run left. A run that was interrupted is rolled back.\n"
    "One level: the journal goes with the undo.\n",
    "  QZTBLUND [/Dd]\n",
    "  /Dd        the drive d of the product (default: the current drive)\n",
    1,
    true,
    nullptr,
    true,
    true,
    "  0  the last run was undone, or an interrupted run was rolled back\n"
    "  1  nothing to undo, a file changed since the run (nothing was changed), a file\n"
    "     that could not be put back, or a command line that it does not take\n",
    "  QZ_DRIVE_C=/srv/qz QZTBLUND\n",
};

void print_usage(Output* out) {
  put(out, text_of(kUndoMessages, kUsage));
  put(out, text_of(kUndoMessages, kUsageDrive));
}

}  // namespace

int undo_last_run(Dos& dos, Output* out, char drive, const HostNotes& notes) {
  journal_place p(dos, out, drive);
  journal_record r;
  std::string text;
  switch (read_record(p, &r, &text)) {
    case ReadRecord::kNone:
      print(out, format_of(kUndoMessages, kNothingToUndo), p.product_dos.c_str());
      return 1;
    case ReadRecord::kUnreadable:
      print_unreadable(p);
      return 1;
    case ReadRecord::kRead:
      break;
  }
  // Every state but kComplete goes this way, including the kUndoing written below, so a second
  // start finishes a broken-off undo without passing decide_undo again.
  if (r.state != JournalState::kComplete) return roll_back(p, r) ? 0 : 1;
  // Nothing is changed unless every file still holds what the run left.
  undo_decision d = decide_undo(p, r);
  if (d.verdict != UndoVerdict::kPossible) {
    print(out, format_of(kUndoMessages, kNotUndone), d.why.c_str());
    // An unreadable file that came with no error code, d.error being 0, is reported as EIO.
    if (d.unreadable) note_file(notes, dos, d.file.c_str(), d.error != 0 ? d.error : EIO);
    return 1;
  }
  // From here on an interrupted undo is finished by the next run, not refused.
  journal_record undoing = r;
  undoing.state = JournalState::kUndoing;
  undoing.pid = p.env.pid();
  if (!write_record(p, format_record(undoing), true)) {
    // Complete again, in case the new record is in place but not yet durable.
    static_cast<void>(write_record(p, text, false));
    print(out, format_of(kUndoMessages, kCantWriteJournal), p.shown_folder().c_str());
    return 1;
  }
  // On failure the journal stays in kUndoing, which sends the next run to roll_back above.
  if (!put_back(p, undoing, print_restored)) return 1;
  // The journal goes last: removed any earlier, an interruption would leave nothing to finish
  // from.
  return remove_journal(p) ? 0 : 1;
}

bool parse_undo_arguments(undo_run& r, int argc, char** argv) {
  if (argc - 1 > 1) return false;
  r.drive = 0;
  for (int i = 1; i < argc; ++i) {
    // Exactly three characters, as in /DC, so index 2 below is the drive; /D and /DC: are refused.
    if (!is_switch(argv[i], 'D') || std::strlen(argv[i]) != 3) return false;
    r.drive = dos_upper(argv[i][2]);
  }
  // Must come before the default is filled in, after which r.drive is no longer 0 in either case.
  r.notes.drive_named = r.drive != 0;
  // Drives count from 1 for A, so 3 gives 'A' + 3 - 1, which is 'C'.
  if (r.drive == 0) r.drive = static_cast<char>('A' + r.dos.current_drive() - 1);
  return true;
}

int undo_main(int argc, char** argv, Dos& dos, Output* out, Output* err) {
  if (answer_help_request(kHelp, argc, argv, out)) return 0;
  undo_run run{dos, out, host_notes(dos.env(), "QZTBLUND", err)};
  if (!parse_undo_arguments(run, argc, argv)) {
    print_usage(out);
    after_usage(kHelp, argc, argv, err, run.notes);
    return 1;
  }
  const journal_place p(dos, out, run.drive);
  // The same lock as install and remove: an undo never meets a run half done.
  const char* directory = p.product_dos.c_str();
  Lock lock = lock_run_directory(dos, directory, directory, out, run.notes);
  if (lock == Lock::kUnsupported) return 1;
  if (lock == Lock::kRefused) {
    // Taken before anything is printed, since later calls could replace the last error.
    int error = dos.last_error();
    print(out, format_of(kUndoMessages, kDirectoryMissing), directory);
    note_file(run.notes, dos, directory, error);
    return 1;
  }
  return undo_last_run(dos, out, run.drive, run.notes);
}

}  // namespace qz
