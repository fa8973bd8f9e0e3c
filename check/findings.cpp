/*
 * Keeps the severity and text of each kind of finding in one table and builds the printed line
 * from it. The table is indexed directly by kind, and a compile-time check ties its order to the
 * enumeration. Both is_problem and finding_line take the severity from the same row through
 * form_of, so changing a row changes the count and the wording together.
 */
#include "check/findings.h"

#include <cstddef>

#include "lib/format/bytes.h"

namespace qz {
namespace {

using enum finding_kind;
constexpr severity kProblem = severity::kProblem;
constexpr severity kNote = severity::kNote;

// In the order of finding_kind.
constexpr finding_form kForms[] = {
    {kTableOfTablesUnreadable, kProblem,
     "{1}; its slots and the links between tables were not checked"},
    {kTableOfTablesShort, kProblem, "its data hold {1}; slots {2} to 31 can hold no application"},
    {kSlotNotAPrefix, kProblem,
     "slot {1} holds the bytes {2} {3}, neither two spaces (free) nor a prefix of two DOS name "
     "characters"},
    {kPrefixInTwoSlots, kProblem, "prefix {1} stands in slots {2}"},
    {kSlotWithoutTable, kProblem, "slot {1} holds {2}, but there is no table {3}"},
    {kTableNoAccess, kProblem, "can't obtain access: the tools will not load it"},
    {kTableUnloadable, kProblem, "not loaded: {1}"},
    {kNumberOutOfRange, kProblem, "table number {1} is not between 1 and 31"},
    {kTableInvalid, kProblem, "fails validation: {1}"},
    {kTableWarning, kProblem, "validation warns: {1}"},
    {kTableNotInstalled, kNote, "not installed: no slot holds {1}"},
    {kNumberNotItsSlot, kProblem, "table number {1}, but {2} stands in slot {3}"},
    {kNumberOfAnotherTable, kProblem, "table number {1} is also the number of {2}"},
    {kNumberNotInstalled, kNote, "number {1}, which is not installed, is named by {2}"},
    {kMissingEntry, kProblem,
     "{1} file {2} field {3} belongs to block {4} of {5}, which does not list it"},
    {kMissingReferenceBlock, kProblem,
     "{1} file {2} field {3} is listed in block {4} of {5} but belongs to no block"},
    {kIncorrectReference, kProblem,
     "{1} file {2} field {3} is listed in block {4} of {5}, but its block {6} stands for table "
     "{7} block {8} (Block reference incorrect)"},
    {kLinkStops, kProblem, "linking {1} with {2} stops: {3}"},
    {kInterruptedRun, kProblem,
     "the run {1} did not end; the next QZTBLINS, QZTBLREM or QZTBLUND rolls it back"},
    {kInterruptedUndo, kProblem,
     "the undo of {1} did not end; the next QZTBLINS, QZTBLREM or QZTBLUND finishes it"},
    {kJournalUnreadable, kProblem,
     "the run journal cannot be read; QZTBLINS, QZTBLREM and QZTBLUND will not run"},
    {kUndoableRun, kNote, "the last run, {1}, can be undone: QZTBLUND would put back {2}"},
    {kUndoRefused, kNote, "the last run, {1}, cannot be undone: {2}"},
    {kUndoJournalLacks, kProblem, "the last run, {1}, cannot be undone: {2}"},
    {kTemporaryFile, kProblem, "temporary file of a run that did not end, rewriting {1}"},
    {kNamesFilePresent, kNote, "the application-names file is there; QZTBLINS deletes it"},
};

// Compares every row's kind with its index, then the row count with the last kind.
// kNamesFilePresent stands for that last kind: when a kind is added after it, name the new one
// here, or a forgotten row would go unnoticed and form_of would index past the table.
constexpr bool forms_in_order() {
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    if (static_cast<std::size_t>(kForms[i].kind) != i) return false;
  }
  return std::size(kForms) == static_cast<std::size_t>(kNamesFilePresent) + 1;
}
static_assert(forms_in_order(), "one form for every kind, in the order of the kinds");

}  // namespace

const finding_form& form_of(finding_kind kind) { return kForms[static_cast<std::size_t>(kind)]; }

bool is_problem(const finding& f) { return form_of(f.kind).level == severity::kProblem; }

bool is_cross_link(finding_kind kind) {
  return kind == kMissingEntry || kind == kMissingReferenceBlock || kind == kIncorrectReference ||
         kind == kLinkStops;
}

// Zero takes the plural: counted(0, "entry", "entries") gives "0 entries".
std::string counted(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Copies the form's text and puts the values in place of the placeholders. With the values "AR"
// and "3 and 7", the form "prefix {1} stands in slots {2}" becomes "prefix AR stands in slots 3
// and 7". Values are appended without being scanned again, so braces inside a value stay as they
// are.
std::string finding_line(const finding& f) {
  const finding_form& form = form_of(f.kind);
  std::string line = masked(f.file) + (form.level == severity::kProblem ? ": problem: " : ": note: ");
  for (const char* p = form.text; *p != '\0'; ++p) {
    // The tests run left to right and stop at the first mismatch, so a brace near the end of the
    // text never leads to a read beyond its NUL. One digit is all that is recognised, which limits
    // a form to {1} through {9}.
    if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
      std::size_t k = static_cast<std::size_t>(p[1] - '1');
      // A placeholder without a matching value prints as nothing.
      if (k < f.values.size()) line += masked(f.values[k]);
      // Skips the digit and the closing brace would be one short without the loop's own step: two
      // here and one there pass all three characters.
      p += 2;
    } else {
      line += *p;
    }
  }
  if (!f.mend.empty()) line += "; mend: " + masked(f.mend);
  return line;
}

}  // namespace qz
