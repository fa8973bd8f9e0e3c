/*
 * Turns a rule event into its message: the event's kind picks a format from one constant table, a
 * switch hands snprintf the event's fields in the order that format reads them, and the text is
 * returned or printed. Table and switch are two halves of one contract, joined only by the kind,
 * so an edit to one usually needs an edit to the other. Printing goes through the same path as
 * quoting, which keeps the words of both alike. Nothing here changes shared state, so the calls
 * need no order.
 */
#include "lib/tool/rule_words.h"

#include <algorithm>
#include <cstdio>

namespace qz {
namespace {

using enum RuleEvent;
using enum RuleFamily;

// Both ways of finding an application's slot taken end in one message.
constexpr const char* kRemoveFirst =
    "Use QZTBLREM to remove application %.2s, number %u, before installing %.2s\n";

// A precision such as %.20s or %.2s also bounds the read, so a name that fills its field needs no
// closing NUL. Each row ends in a line end, which rule_text relies on. The family column plays no
// part in the formatting; it is there for callers of rule_words().
constexpr rule_words_row kWords[] = {
    {kBlockNumberTooLarge, kValidation, "Field: %u File: %u. Block reference %u > %u.\n"},
    {kNoAddFieldListed, kValidation,
     "Field: %u File: %u. No Add bit specified but field is in block %u.\n"},
    {kFieldNotListed, kValidation, "Field: %u File: %u. Does not appear in block %u.\n"},
    {kListedFieldMissing, kValidation, "Block: %u. Table: %u File: %u Field: %u nonexistent\n"},
    {kListedFieldElsewhere, kValidation,
     "  Block: %u. Table: %u File: %u Field: %u block number %u doesn't match\n"},
    {kReferenceToBlockZero, kLinking, "Table: %.20s Block: %u. Reference to other block is 0.\n"},
    {kReferenceBeyondBlocks, kLinking,
     "Table: %.20s Block: %u. Reference to other block: %u greater than %u.\n"},
    {kReferenceToReferenceBlock, kLinking,
     "Table: %.20s Block: %u. Reference to reference block: %u.\n"},
    {kNoAddFieldInOtherBlock, kLinking,
     "Table: %.20s Field: %u File: %u. No Add bit specified but field is in table %u block "
     "%u.\n"},
    {kTableFull, kLinking, "Table: %.20s Block: %u. Table full.\n"},
    {kEntryAdded, kLinking, "  Added Table: %u File: %u Field %u to Table: %u Block: %u.\n"},
    {kTooManyBlocks, kLinking, "Table: %.20s Block: %u. Too many blocks.\n"},
    {kBlockTooLargeForReference, kLinking,
     "Table: %u Block: %u. Block number too large for a reference.\n"},
    {kOtherListedFieldMissing, kLinking,
     "Table: %u Block: %u. Table: %u File: %u Field: %u nonexistent\n"},
    {kReferenceBlockAdded, kLinking, "  Added block reference %u to %.20s. Table: %u Block %u.\n"},
    {kBlockReferenceIncorrect, kLinking,
     "  Table: %.20s Block: %u. Block reference incorrect. Table: %u Block: %u\n"},
    {kEntryDeleted, kUnlinking, "  Deleting from block %u:  %u, %u, %u\n"},
    {kEntryReplaced, kUnlinking, "  Replacing in block %u:   %u, %u, %u\n"},
    {kLinkNumberOutOfRange, kLinking,
     "Table: %.20s Number: %u. Table number is not between 1 and 31.\n"},
    {kSameTableNumber, kLinking, "Table: %.20s Number: %u. Same table number as %.20s.\n"},
    {kClaimNumberOutOfRange, kClaiming,
     "Application %.2s: table number %u is not between 1 and 31.\n"},
    {kPrefixInOtherSlot, kClaiming, kRemoveFirst},
    {kSlotHeldByOther, kClaiming, kRemoveFirst},
    {kNumberHeldByOther, kFreeing, "Application %.2s has table number %u\n"},
};

// Searches by kind instead of indexing, so the rows may stand in another order than the
// enumerators. The first match wins: a second row for the same kind would never be reached.
const char* format_of(RuleEvent kind) {
  for (const rule_words_row& row : kWords) {
    if (row.kind == kind) return row.format;
  }
  // An empty format, not null, keeps the snprintf calls valid for a kind without a row: they
  // ignore the surplus arguments and write an empty string.
  return "";
}

// The event's words into buffer (at most size - 1 bytes); the length they need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int word(const rule_event& e, char* buffer, std::size_t size) {
  // The format is chosen at run time, so the compiler cannot check the arguments against it.
  // Number, order and type of the arguments in each case must match the row by hand; a mismatch is
  // undefined behaviour, not a build error.
  const char* f = format_of(e.kind);
  const char* name = e.name.text;
  // Without a default label, GCC's -Wswitch can report an enumerator that has no case.
  switch (e.kind) {
    case kBlockNumberTooLarge:
      // Field 7, file 200, block 40 and limit 31 give "Field: 7 File: 200. Block reference 40 >
      // 31."
      return std::snprintf(buffer, size, f, e.field, e.file, e.block, e.limit);
    case kNoAddFieldListed:
    case kFieldNotListed:
      return std::snprintf(buffer, size, f, e.field, e.file, e.block);
    case kListedFieldMissing:
      return std::snprintf(buffer, size, f, e.block, e.table, e.file, e.field);
    case kListedFieldElsewhere:
      return std::snprintf(buffer, size, f, e.block, e.table, e.file, e.field, e.other_block);
    case kReferenceToBlockZero:
    case kTableFull:
    case kTooManyBlocks:
      return std::snprintf(buffer, size, f, name, e.block);
    case kReferenceBeyondBlocks:
      return std::snprintf(buffer, size, f, name, e.block, e.other_block, e.limit);
    case kReferenceToReferenceBlock:
      return std::snprintf(buffer, size, f, name, e.block, e.other_block);
    case kNoAddFieldInOtherBlock:
      return std::snprintf(buffer, size, f, name, e.field, e.file, e.other_table, e.other_block);
    case kEntryAdded:
      return std::snprintf(buffer, size, f, e.table, e.file, e.field, e.other_table, e.other_block);
    case kBlockTooLargeForReference:
      return std::snprintf(buffer, size, f, e.table, e.block);
    case kOtherListedFieldMissing:
      return std::snprintf(buffer, size, f, e.table, e.block, e.other_table, e.file, e.field);
    case kReferenceBlockAdded:
      // Here the number comes before the name, unlike the other rows that print a name.
      return std::snprintf(buffer, size, f, e.block, name, e.table, e.other_block);
    case kBlockReferenceIncorrect:
      return std::snprintf(buffer, size, f, name, e.block, e.other_table, e.other_block);
    case kEntryDeleted:
    case kEntryReplaced:
      return std::snprintf(buffer, size, f, e.block, e.table, e.file, e.field);
    case kLinkNumberOutOfRange:
      return std::snprintf(buffer, size, f, name, e.table);
    case kSameTableNumber:
      return std::snprintf(buffer, size, f, name, e.table, e.other_name.text);
    case kClaimNumberOutOfRange:
      return std::snprintf(buffer, size, f, e.prefix.text, e.table);
    case kPrefixInOtherSlot:
    case kSlotHeldByOther:
      // The holder comes first and the newcomer last: holder AB, number 5 and prefix CD read
      // "remove application AB, number 5, before installing CD".
      return std::snprintf(buffer, size, f, e.holder.text, e.table, e.prefix.text);
    case kNumberHeldByOther:
      return std::snprintf(buffer, size, f, e.holder.text, e.table);
  }
  // Reached only by a value that no case names; buffer is then unwritten, and the length 0 keeps
  // rule_text from reading it.
  return 0;
}
#pragma GCC diagnostic pop

}  // namespace

std::span<const rule_words_row> rule_words() { return kWords; }

std::string rule_text(const rule_event& e) {
  char buffer[256];  // the longest row with 20-character names and ten-digit numbers
  int n = word(e, buffer, sizeof buffer);
  // snprintf returns the length the text needs, not what it wrote: a need of 300 is clamped to the
  // 255 characters that buffer holds before its NUL. A negative result, an encoding error, gives
  // an empty string.
  std::string s(buffer,
                n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
  // A cut text has already lost its line end, so the last character is tested before it is
  // dropped.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Adding the line end here means that even a cut text ends its line.
void say_rule(Output* out, const rule_event& e) { put(out, rule_text(e) + "\n"); }

}  // namespace qz
