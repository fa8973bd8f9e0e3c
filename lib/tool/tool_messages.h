// What lib/tool prints for the programs, in groups: each group a table of the messages
// that one piece of the library prints (see lib/platform/messages.h). A program declares
// the groups it can print in QZ_LIBRARY_MESSAGES on its CMake target, and its manual
// page shows every message of those groups; library_message_groups() names them all.
// The words of the rules' events are in rule_words.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "lib/platform/messages.h"
#include "lib/platform/platform_messages.h"

namespace qz {

// "loading": the loading of an application table and the rewriting of the tables
// (directory.h), on standard output.
enum class LoadMessage {
  kLoading,
  kNoAccess,
  kCantOpen,
  kLoaded,
  kIoError,
  kFormatError,
  kFileMissing,
  kCantRewrite,
  kCantDelete,
};

inline constexpr message<LoadMessage> kLoadMessages[] = {
    {LoadMessage::kLoading, "%sLoading %s ... "},
    {LoadMessage::kNoAccess, "can't obtain access\n"},
    {LoadMessage::kCantOpen, "can't open file\n"},
    {LoadMessage::kLoaded, "loaded\n"},
    {LoadMessage::kIoError, "Table I/O Error\n"},
    {LoadMessage::kFormatError, "Table Format Error\n"},
    {LoadMessage::kFileMissing, "File: %s missing or no access.\n"},
    {LoadMessage::kCantRewrite, "Unable to rewrite %s.\n"},
    {LoadMessage::kCantDelete, "Can't delete %s\n"},
};
static_assert(in_order(kLoadMessages));

// "run_lock": a product directory that cannot be locked (run_lock.h), on standard output.
enum class RunLockMessage { kUnsupported };

inline constexpr message<RunLockMessage> kRunLockMessages[] = {
    {RunLockMessage::kUnsupported,
     "Directory %s cannot be locked: its file system does not support locks; "
     "with QZ_NO_LOCK=1 the tools run without a lock.\n"},
};
static_assert(in_order(kRunLockMessages));

// "journal": the journal of a run that changes the product (journal.h), on standard
// output, and the note of a run that stopped after changing files.
enum class JournalMessage { kCantWrite, kCantComplete, kNextRunRollsBack, kStoppedRun };

inline constexpr message<JournalMessage> kJournalMessages[] = {
    {JournalMessage::kCantWrite, "Unable to write the journal %s; nothing was changed.\n"},
    {JournalMessage::kCantComplete,
     "Unable to complete the journal %s; this run cannot be undone.\n"},
    {JournalMessage::kNextRunRollsBack,
     "Unable to complete the journal %s; the next run will roll this run back.\n"},
    {JournalMessage::kStoppedRun,
     "this run changed %ld %s before it stopped; QZTBLUND puts %s back"},
};
static_assert(in_order(kJournalMessages));

// "rollback": putting back the files of a journal (journal.h), on standard output.
enum class RollbackMessage {
  kCantRestore,
  kCantRemove,
  kFinishedUndo,
  kRolledBack,
  kCantRead,
};

inline constexpr message<RollbackMessage> kRollbackMessages[] = {
    {RollbackMessage::kCantRestore, "Unable to restore %s from the journal.\n"},
    {RollbackMessage::kCantRemove, "Unable to remove the journal %s.\n"},
    {RollbackMessage::kFinishedUndo, "Finished the interrupted undo of %s\n"},
    {RollbackMessage::kRolledBack, "Rolled back the interrupted run %s\n"},
    {RollbackMessage::kCantRead, "Unable to read the journal %s.\n"},
};
static_assert(in_order(kRollbackMessages));

// "undo": why the last run cannot be undone (undo_check.h), words that QZTBLUND's
// refusal carries (and QZTBLCHK's finding, whose page tells them as "why").
enum class UndoReason { kUnreadable, kChanged, kReadOnly, kNotSaved };

inline constexpr message<UndoReason> kUndoReasons[] = {
    {UndoReason::kUnreadable, "Unable to read %s"},
    {UndoReason::kChanged, "%s has changed since %s"},
    {UndoReason::kReadOnly, "%s is read-only"},
    {UndoReason::kNotSaved, "Unable to restore %s from the journal"},
};
static_assert(in_order(kUndoReasons));

// "notes": the notes on standard error (host_note.h): kLine is every note's line, the
// others are its text.
enum class HostNote {
  kLine,
  kDriveVariableNamesQzsys,
  kCurrentDrive,
  kCurrentDriveOther,
  kAboveRoot,
  kAboveWorkingDirectory,
  kAfterNoDirectory,
  kNotADrive,
  kNoHostDirectory,
  kOutsideDrive,
  kHostRoot,
  kReason,
  kTableRefused,
  kUsage,
};

inline constexpr message<HostNote> kHostNotes[] = {
    {HostNote::kLine, "%s: %s\n"},
    {HostNote::kDriveVariableNamesQzsys,
     "%s names a QZSYS folder; a drive's root is the folder that holds QZSYS: %s=%s"},
    {HostNote::kCurrentDrive, "the current drive is %c, whose root holds the working directory"},
    {HostNote::kCurrentDriveOther,
     "the current drive is %c, whose root holds the working directory; /D%c names drive %c"},
    {HostNote::kAboveRoot, "%s: '..' above the root of drive %c names nothing"},
    {HostNote::kAboveWorkingDirectory,
     "%s: '..' above the working directory, which lies in no drive, names nothing"},
    {HostNote::kAfterNoDirectory, "%s: '..' after a name that is no directory names nothing"},
    {HostNote::kNotADrive, "%s: %c: is not a drive"},
    {HostNote::kNoHostDirectory, "%s: drive %c has no host directory: QZ_DRIVE_%c is not set"},
    {HostNote::kOutsideDrive, "%s: its directory %s lies outside drive %c (QZ_DRIVE_%c=%s)"},
    {HostNote::kHostRoot, "%s: %s; QZ_DRIVE_C is not set, so drive C is the host root /"},
    {HostNote::kReason, "%s: %s"},
    {HostNote::kTableRefused, "%s: %s; %s"},
    {HostNote::kUsage,
     "this command line is not one that %s takes; %s --help tells what it takes"},
};
static_assert(in_order(kHostNotes));

// "file_reasons": what the notes (and QZTBLTXT's messages) add to the system's reason for
// a file that refused to be written (host_reason.cpp's file_reason and write_fix).
enum class FileReason { kWriteFix, kReadOnly, kDirectoryReadOnly };

inline constexpr message<FileReason> kFileReasons[] = {
#ifdef _WIN32
    // cmd.exe's: the read-only attribute cleared.
    {FileReason::kWriteFix, "attrib -R %s"},
#else
    {FileReason::kWriteFix, "chmod u+w %s"},
#endif
    {FileReason::kReadOnly, "%s; read-only: %s"},
    {FileReason::kDirectoryReadOnly, "%s; the directory is read-only: %s"},
};
static_assert(in_order(kFileReasons));

// "table_refusals": why the note of a refused table says a file is no table the tools
// load, and where to see it (host_reason.cpp's load_refusal and see_table_fix).
enum class TableRefusal { kLoadCheck, kNotLoadFormat, kSeeTable };

inline constexpr message<TableRefusal> kTableRefusals[] = {
    {TableRefusal::kLoadCheck, "refused by the load check: %s"},
    {TableRefusal::kNotLoadFormat, "not in the load format: %s"},
    {TableRefusal::kSeeTable, "run QZTBLTXT %s to see the table"},
};
static_assert(in_order(kTableRefusals));

struct message_group {
  std::string_view name;  // as QZ_LIBRARY_MESSAGES names it
  std::vector<std::string_view> formats;
};

// Every group of the library's messages, lib/platform's included.
inline std::vector<message_group> library_message_groups() {
  return {
      {"lock", formats_of(kLockNotices)},
      {"loading", formats_of(kLoadMessages)},
      {"run_lock", formats_of(kRunLockMessages)},
      {"journal", formats_of(kJournalMessages)},
      {"rollback", formats_of(kRollbackMessages)},
      {"undo", formats_of(kUndoReasons)},
      {"notes", formats_of(kHostNotes)},
      {"file_reasons", formats_of(kFileReasons)},
      {"table_refusals", formats_of(kTableRefusals)},
  };
}

}  // namespace qz
