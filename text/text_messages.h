// What QZTBLTXT prints of its own besides the text (lib/platform/messages.h): its
// usage on standard output, and on standard error why a file was not read or written
// and the lines that carry the printer's notes and faults (worded where they are found,
// text/table_text.h) and the reader's reasons for not writing a text back (the second
// table, kTextReasons). It also prints the library's groups that its CMake target names.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class TextMessage {
  kUsage,
  kIsDirectory,
  kCantRead,
  kTooLarge,
  kCantOpen,
  kNotRegular,
  kReadOnly,
  kCantReach,
  kCantWrite,
  kLinkLeadsOut,
  kCantWriteText,
  kNote,
  kFault,
  kIsText,
  kCantLock,
  kNoLocks,
  kTextError,
  kRefused,
  kNotWritten,
  kWrittenAllTheSame,
};

inline constexpr message<TextMessage> kTextMessages[] = {
    {TextMessage::kUsage,
     "Usage: QZTBLTXT [/T | /P] FILE               prints the table file FILE as text\n"
     "       QZTBLTXT /A [/F] [/T | /P] TEXT FILE  writes FILE from the text in TEXT\n"
     "QZTBLTXT --help tells more.\n"},
    // A file that is not read.
    {TextMessage::kIsDirectory, "QZTBLTXT: %s is a directory\n"},
    {TextMessage::kCantRead, "QZTBLTXT: cannot read %s: %s\n"},
    {TextMessage::kTooLarge,
     "QZTBLTXT: %s is larger than 16 MiB, too large for a table file or its text\n"},
    {TextMessage::kCantOpen, "QZTBLTXT: cannot open %s: %s\n"},
    // A file that is not written.
    {TextMessage::kNotRegular, "QZTBLTXT: %s is not a regular file; not written\n"},
    {TextMessage::kReadOnly, "QZTBLTXT: %s is read-only; not written; %s\n"},
    {TextMessage::kCantReach, "QZTBLTXT: cannot reach %s: %s\n"},
    {TextMessage::kCantWrite, "QZTBLTXT: cannot write %s; nothing was changed\n"},
    {TextMessage::kLinkLeadsOut,
     "QZTBLTXT: %s is a link that leads out of its product directory; not written\n"},
    // Printing a table.
    {TextMessage::kCantWriteText, "QZTBLTXT: cannot write the text of %s\n"},
    {TextMessage::kNote, "QZTBLTXT: %s: note: %s\n"},
    {TextMessage::kFault, "QZTBLTXT: %s: %s\n"},
    {TextMessage::kIsText,
     "QZTBLTXT: %s is a QZTBLTXT text; QZTBLTXT /A %s TABLE writes it back\n"},
    // Writing a table.
    {TextMessage::kCantLock, "QZTBLTXT: %s not written: its directory cannot be locked\n"},
    {TextMessage::kNoLocks,
     "QZTBLTXT: %s not written: the file system of its directory does not "
     "support locks; with QZ_NO_LOCK=1 it is written without a lock\n"},
    {TextMessage::kTextError, "QZTBLTXT: %s:%d: %s; %s not written\n"},
    {TextMessage::kRefused, "QZTBLTXT: %s:%d: %s\n"},
    {TextMessage::kNotWritten, "QZTBLTXT: %s not written; /F writes it all the same\n"},
    {TextMessage::kWrittenAllTheSame, "QZTBLTXT: %s written all the same, as /F asks\n"},
};
static_assert(in_order(kTextMessages));

// The printer's notes and faults on a table file (the note of kNote, the reason of kFault,
// the fault again in the text's last line), made with printed (lib/platform/output.h).
enum class TextNote {
  kNotLoadFormat,
  kNotWellFormed,
  kErrorLine,
  kImageGaps,
  kGapRange,
  kNotWriterForm,
};

inline constexpr message<TextNote> kTextNotes[] = {
    {TextNote::kNotLoadFormat, "not in load format: %s"},
    {TextNote::kNotWellFormed, "not a well-formed application table: %s"},
    {TextNote::kErrorLine, "error: %s"},
    {TextNote::kImageGaps, "image bytes %s lie in no record of the file; they read as 0"},
    // One range of kImageGaps, after ", " from the second on.
    {TextNote::kGapRange, "%s0x%04zX to 0x%04zX"},
    {TextNote::kNotWriterForm,
     "the file's records are not as the tools write them; "
     "assembling its text gives the tools' form"},
};
static_assert(in_order(kTextNotes));

// Why a text is not written back (the reason of kTextError and kRefused): what a line
// should hold, or what it contradicts. A reason may be made of parts (what a word should
// be, the part of the table a line gives), each a row here too; the code makes them with
// say (text/assembly.h).
enum class TextReason {
  kExpectedFound,
  kWord,
  kNumberFromTo,
  kNumberOrNone,
  kOffsetFromTo,
  kNumberOf,
  kByteWord,
  kQuotedText,
  kEndOfLine,
  kKindWord,
  kChecksWord,
  kPaddingOrEnd,
  kFlagOrEnd,
  kFieldWordOrEnd,
  kReferenceOrEnd,
  kRestOrEnd,
  kMembersOrEnd,
  kFoundAfter,
  kEscapedByte,
  kByteCount,
  kByteCounts,
  kBytesFound,
  kOutOfOrder,
  kNoClosingQuote,
  kBadEscape,
  kOnce,
  kQuotedStatement,
  kErrorLine,
  kKindAsked,
  kNoStatements,
  kNoEndLine,
  kAfterEndLine,
  kOfTableOfTables,
  kOfApplication,
  kUnknownInApplication,
  kUnknownInTableOfTables,
  kNameTooLong,
  kFilesBeforeBlocks,
  kOneBlocks,
  kWithinFile,
  kFileFirst,
  kBytesWithin,
  kBytesComplete,
  kBytesGap,
  kBytesAgain,
  kBytesShort,
  kBytesRule,
  kBlockFirst,
  kMembersOfReference,
  kSlotsBeforeRest,
  kPrefixWord,
  kCarriedBytes,
  kCountHolds,
  kStatementGiven,
  kFilePart,
  kFieldPart,
  kBlockPart,
  kPartOnLine,
  kWithinTable,
  kDisagrees,
  kNegativeCount,
  kCountWord,
  kBaseZero,
  kListBeyond,
  kAreaBeyond,
  kEmptyBlock,
  kEntryBeyond,
  kMalformed,
  kSlotsBeyond,
  kNoBase,
  kBaseTooHigh,
  kFormatError,
  kToolsRefuse,
  kToolsMisread,
  kSlotNotPrefix,
  kSlotNotCapitals,
  kSlotTwice,
};

inline constexpr message<TextReason> kTextReasons[] = {
    // What a word of a statement was expected to be, in "expected WHAT, found WORD".
    {TextReason::kExpectedFound, "expected %s, found %s"},
    {TextReason::kWord, "\"%s\""},
    {TextReason::kNumberFromTo, "%s from %ld to %ld"},
    {TextReason::kNumberOrNone, "%s from %ld to %ld, or none"},
    {TextReason::kOffsetFromTo, "%s from +%ld to +%ld"},
    {TextReason::kNumberOf, "a %s number"},
    {TextReason::kByteWord, "a byte as two hex digits"},
    {TextReason::kQuotedText, "a quoted text"},
    {TextReason::kEndOfLine, "the end of the line"},
    {TextReason::kKindWord, "application-table or table-of-tables"},
    {TextReason::kChecksWord, "zero or computed"},
    {TextReason::kPaddingOrEnd, "nul-padded, blank-padded or the end of the line"},
    {TextReason::kFlagOrEnd, "aux, bit5 or the end of the line"},
    {TextReason::kFieldWordOrEnd, "block, no-add, bytes or the end of the line"},
    {TextReason::kReferenceOrEnd, "\"reference\" or the end of the line"},
    {TextReason::kRestOrEnd, "\"rest\" or the end of the line"},
    {TextReason::kMembersOrEnd, "\"members\" or the end of the line"},
    {TextReason::kFoundAfter, ", found %s"},
    {TextReason::kEscapedByte, "\\x%02X"},
    // The words of a line and the order of the statements.
    {TextReason::kByteCount, "%zu bytes"},
    {TextReason::kByteCounts, "%zu to %zu bytes"},
    {TextReason::kBytesFound, "expected %s, found %zu"},
    {TextReason::kOutOfOrder, "expected %s %ld (%ss are numbered in order from 1), found %s %ld"},
    {TextReason::kNoClosingQuote, "expected the closing \" of a quoted text"},
    {TextReason::kBadEscape, "expected \\\", \\\\ or \\x with two hex digits after a backslash"},
    {TextReason::kOnce, "one %s statement only (the first is on line %d)"},
    {TextReason::kQuotedStatement, "expected a statement, found a quoted text"},
    {TextReason::kErrorLine,
     "expected a table, found the error line of a malformed file: mend the table, "
     "then delete this line"},
    {TextReason::kKindAsked, "expected kind %s, as the switch asks, found %s"},
    {TextReason::kNoStatements, "expected the statements of a table, found none"},
    {TextReason::kNoEndLine,
     "expected the end line (%s) as the last statement, found the end of the text: "
     "it may have been cut short"},
    {TextReason::kAfterEndLine, "expected nothing after the end line (line %d)%s"},
    {TextReason::kOfTableOfTables,
     "expected a statement of an application table, found %s, which belongs to a "
     "table of tables"},
    {TextReason::kOfApplication,
     "expected a statement of a table of tables, found %s, which belongs to an "
     "application table"},
    {TextReason::kUnknownInApplication,
     "expected a statement (kind, base, end-record, name, table-number, file, field, "
     "blocks, block, member, raw, check-words, end), found %s"},
    {TextReason::kUnknownInTableOfTables,
     "expected a statement (kind, base, end-record, slot, rest, check-words, end), "
     "found %s"},
    // The statements of an application table.
    {TextReason::kNameTooLong, "expected a name of at most 20 characters, found %zu"},
    {TextReason::kFilesBeforeBlocks,
     "expected the files before the blocks, which begin on line %d"},
    {TextReason::kOneBlocks,
     "one blocks statement, before the first block (the blocks begin on line %d)"},
    {TextReason::kWithinFile,
     "expected %s within a file, before the blocks, which begin on line %d"},
    {TextReason::kFileFirst, "expected a file statement before %s"},
    {TextReason::kBytesWithin,
     "expected bytes within +0 to +7 or +12 to +89 of the file entry, found +%ld to "
     "+%ld (+8 to +11 are given by list-at and field-count)"},
    {TextReason::kBytesComplete,
     "expected no more bytes in file %zu, whose entry line %d completes, found +%ld: a "
     "file line may be missing, or the bytes are given twice"},
    {TextReason::kBytesGap,
     "expected bytes +%ld next in file %zu's entry, found +%ld: a bytes line may be "
     "missing %s"},
    {TextReason::kBytesAgain,
     "expected bytes +%ld next in file %zu's entry, found +%ld, which line %d gives "
     "already %s"},
    {TextReason::kBytesShort,
     "expected bytes +%ld next in file %zu's entry, found no more: a bytes line may be "
     "missing %s"},
    {TextReason::kBytesRule,
     "(a file's bytes lines give +0 to +7 and +12 to +89, each byte once, in order)"},
    {TextReason::kBlockFirst, "expected a block statement before member"},
    {TextReason::kMembersOfReference,
     "expected no members in block %zu, a reference block (line %d)"},
    // The statements of a table of tables.
    {TextReason::kSlotsBeforeRest, "expected the slots before rest, which is on line %d"},
    {TextReason::kPrefixWord, "expected a prefix of two characters in quotes, or free"},
    {TextReason::kCarriedBytes, "expected 4 carried bytes, found %zu"},
    // The end line.
    {TextReason::kCountHolds,
     "expected %ld %s%s, as the end line counts, found %zu: lines may be missing, or "
     "the end line was not changed with the text"},
    {TextReason::kStatementGiven,
     "expected %s %s statement, which the text of every %s holds: a line may be "
     "missing"},
    // The image: the parts that the statements give, and where they disagree.
    {TextReason::kFilePart, "file %zu"},
    {TextReason::kFieldPart, "field %zu of file %zu"},
    {TextReason::kBlockPart, "block %zu"},
    {TextReason::kPartOnLine, "%s on line %d"},
    {TextReason::kWithinTable,
     "expected %s (0x%04lX to 0x%04lX) within the table, which ends at 0x%04lX"},
    {TextReason::kDisagrees,
     "expected %s to agree with %s, which gives byte 0x%04zX as %02X, not %02X"},
    {TextReason::kNegativeCount, "expected no %ss with a negative %s-count, found one on line %d"},
    {TextReason::kCountWord,
     "expected %s-count %zu (the %ss listed) or a negative count, found %ld"},
    {TextReason::kBaseZero, "expected base 0x0000: an application table loads at address 0"},
    {TextReason::kListBeyond,
     "expected a field list that begins by 0xFFFF, found one at 0x%lX (behind the list "
     "before it)"},
    {TextReason::kAreaBeyond,
     "expected the block area to begin within the 16384-byte image, found it at 0x%lX "
     "(behind the last field list); give blocks at"},
    {TextReason::kEmptyBlock, "expected at least one member in the block"},
    {TextReason::kEntryBeyond,
     "expected the table to fit in the 16384-byte image, but this entry passes its end"},
    {TextReason::kMalformed, "expected a well-formed table, but %s"},
    {TextReason::kSlotsBeyond,
     "expected a table that fits in the 16384-byte image, found %ld bytes"},
    {TextReason::kNoBase, "expected a load address after base: the table has slots"},
    {TextReason::kBaseTooHigh,
     "expected a base of at most 0x%04lX, so that the table's %ld bytes end by address "
     "0xFFFF"},
    // What the tools would make of the table.
    {TextReason::kFormatError, "the tools would refuse this table (\"Table Format Error\"): %s"},
    {TextReason::kToolsRefuse, "the tools would refuse this table: %s"},
    {TextReason::kToolsMisread, "the tools would misread this table: %s"},
    {TextReason::kSlotNotPrefix,
     "expected slot %u to hold a prefix (two characters of a DOS name) or two spaces, "
     "found %s, which names no application"},
    {TextReason::kSlotNotCapitals,
     "expected slot %u to hold its prefix in capitals, as the tools store it, found %s, "
     "which QZTBLINS and QZTBLDEL do not find"},
    {TextReason::kSlotTwice,
     "expected each prefix in one slot, found %s in slots %u and %u: QZTBLREM and "
     "QZTBLDEL act on slot %u only, and QZTBLINS refuses %s under either number"},
};
static_assert(in_order(kTextReasons));

}  // namespace qz
