// What QZTBLTXT prints of its own besides the text (lib/platform/messages.h): its
// usage on standard output, and on standard error why a file was not read or written
// and the lines that carry the printer's notes and faults and the reader's errors and
// refusals (these are worded where they are found, text/table_text.h). It also prints
// the library's groups that its CMake target names.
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

}  // namespace qz
