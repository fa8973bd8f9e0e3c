// Whether QZTBLUND can undo the last, complete run of a journal, and in which words it
// refuses: the one place that decides (over may_put_back, file by file), used by
// QZTBLUND before it changes anything and by QZTBLCHK for its note, so that the two
// never disagree.
#pragma once

#include <string>

#include "lib/tool/journal_store.h"

namespace qz {

enum class UndoVerdict {
  kPossible,      // every file holds what the run left, may be written, and is saved
  kRefused,       // a file changed since the run, is read-only, or cannot be read
  kJournalLacks,  // the journal does not hold a file's content from before the run
};

struct undo_decision {
  UndoVerdict verdict = UndoVerdict::kPossible;
  // Refused or lacking: why, in QZTBLUND's words without "; nothing was undone."
  // ("C:\QZSYS\QZPYTABL.LD4 has changed since QZTBLREM PY").
  std::string why;
  std::string file;  // the DOS path of the file it is about
  int error = 0;     // a file that cannot be read: the read's errno (0 when unknown)
  bool unreadable = false;
};

// The verdict on undoing the complete record r of the journal at p, from the first file
// (in the record's order) that stops the undo. Reads only; changes nothing.
[[nodiscard]] undo_decision decide_undo(const journal_place& p, const journal_record& r);

}  // namespace qz
