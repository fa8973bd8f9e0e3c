// What QZTBLUND prints of its own, on standard output (lib/platform/messages.h). It
// also prints the library's groups that its CMake target names in QZ_LIBRARY_MESSAGES.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class UndoMessage {
  kUsage,
  kUsageDrive,
  kRestored,
  kNothingToUndo,
  kNotUndone,
  kCantWriteJournal,
  kDirectoryMissing,
};

inline constexpr message<UndoMessage> kUndoMessages[] = {
    {UndoMessage::kUsage, "Usage: QZTBLUND /Dd\n"},
    {UndoMessage::kUsageDrive, " where, optionally, d is drive of application\n"},
    {UndoMessage::kRestored, "Restored %s\n"},
    {UndoMessage::kNothingToUndo, "Nothing to undo in %s.\n"},
    // Why the undo cannot be done (lib/tool/undo_check.h), then this.
    {UndoMessage::kNotUndone, "%s; nothing was undone.\n"},
    {UndoMessage::kCantWriteJournal, "Unable to write the journal %s; nothing was undone.\n"},
    {UndoMessage::kDirectoryMissing, "Directory: %s missing or no access.\n"},
};
static_assert(in_order(kUndoMessages));

}  // namespace qz
