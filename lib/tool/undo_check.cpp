/*
 * Decides whether a recorded run can be undone by asking may_put_back about the record's files in
 * turn and turning the first obstacle into a verdict, a reason and a file. The reason names the
 * file by its shown path, while the decision carries its DOS path.
 */
#include "lib/tool/undo_check.h"

#include <utility>

#include "lib/tool/tool_messages.h"

namespace qz {
namespace {

undo_decision stopped(UndoVerdict verdict, std::string why, const std::string& file) {
  undo_decision d;
  d.verdict = verdict;
  d.why = std::move(why);
  d.file = file;
  return d;
}

}  // namespace

undo_decision decide_undo(const journal_place& p, const journal_record& r) {
  for (const journal_record::file& f : r.files) {
    const std::string shown_path = p.shown_path(f.name);
    const std::string file = p.dos_path(f.name);
    int error = 0;
    // The continue in the first case belongs to the for loop, so a file that can be put back leads
    // straight to the next one.
    switch (may_put_back(p, r, f, &error)) {
      case UndoCheck::kPossible:
        continue;
      case UndoCheck::kUnreadable: {
        undo_decision d = stopped(
            UndoVerdict::kRefused,
            printed(format_of(kUndoReasons, UndoReason::kUnreadable), shown_path.c_str()), file);
        // Only this refusal carries an error number; the others leave error at 0 and unreadable
        // false.
        d.unreadable = true;
        d.error = error;
        return d;
      }
      case UndoCheck::kChanged:
        return stopped(UndoVerdict::kRefused,
                       printed(format_of(kUndoReasons, UndoReason::kChanged), shown_path.c_str(),
                               shown_command(r.command_line).c_str()),
                       file);
      case UndoCheck::kReadOnly:
        return stopped(UndoVerdict::kRefused,
                       printed(format_of(kUndoReasons, UndoReason::kReadOnly), shown_path.c_str()),
                       file);
      case UndoCheck::kNotSaved:
        return stopped(
            UndoVerdict::kJournalLacks,
            printed(format_of(kUndoReasons, UndoReason::kNotSaved), shown_path.c_str()), file);
    }
  }
  // The default verdict is kPossible, so a record without files can be undone too.
  return {};
}

}  // namespace qz
