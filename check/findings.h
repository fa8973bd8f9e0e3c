// What QZTBLCHK can find in a product directory: one row per kind of finding, with its
// severity and the form of its line, so that every line is made in one place and the
// whole list can be read here.
//
// A line reads "FILE: problem: TEXT; mend: COMMAND" or "FILE: note: TEXT", FILE being
// the name of the file in the product directory that the finding is about. A problem
// is something a tool would refuse, report or repair; a note is worth knowing but
// breaks nothing.
#pragma once

#include <string>
#include <vector>

namespace qz {

enum class finding_kind {
  // The table of tables.
  kTableOfTablesUnreadable,
  kTableOfTablesShort,
  kSlotNotAPrefix,
  kPrefixInTwoSlots,
  kSlotWithoutTable,
  // Each application table that the directory search delivers.
  kTableNoAccess,
  kTableUnloadable,
  kNumberOutOfRange,
  kTableInvalid,
  kTableWarning,
  kTableNotInstalled,
  kNumberNotItsSlot,
  kNumberOfAnotherTable,
  kNumberNotInstalled,
  // The links between two installed applications.
  kMissingEntry,
  kMissingReferenceBlock,
  kIncorrectReference,
  kLinkStops,
  // The rest of the product directory.
  kInterruptedRun,
  kInterruptedUndo,
  kJournalUnreadable,
  kUndoableRun,
  kUndoRefused,
  kUndoJournalLacks,
  kTemporaryFile,
  kNamesFilePresent,
};

enum class severity { kProblem, kNote };

struct finding_form {
  finding_kind kind;
  severity level;
  // The text after "FILE: problem: " or "FILE: note: "; {1}, {2}, ... stand for the
  // finding's values in turn.
  const char* text;
};

// The row of a kind.
const finding_form& form_of(finding_kind kind);

struct finding {
  finding_kind kind;
  std::string file;                 // its name in the product directory
  std::vector<std::string> values;  // for {1}, {2}, ... of the form
  std::string mend;                 // the command that mends it; "" when none does
};

bool is_problem(const finding& f);
// Whether it is about what linking two installed applications' tables would change.
bool is_cross_link(finding_kind kind);

// "1 entry", "2 entries": n with the word for one or for many.
std::string counted(unsigned n, const char* one, const char* many);

// The finding's line, without a line end. Control characters in the values (bytes
// below 0x20, and 0x7F) are shown as '?', so that a name read from a file can never
// forge a line or reach the terminal as an escape.
std::string finding_line(const finding& f);

}  // namespace qz
