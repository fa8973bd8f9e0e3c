// What QZTBLREM prints of its own, on standard output (lib/platform/messages.h). It
// also prints the words of the rules' events and the library's groups that its CMake
// target names.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class RemoveMessage {
  kUsage,
  kUsagePrefix,
  kUsageDrive,
  kPrefixNotFound,
  kNoTables,
  kIoError,
  kFormatError,
};

inline constexpr message<RemoveMessage> kRemoveMessages[] = {
    {RemoveMessage::kUsage, "Usage: QZTBLREM xx /Dd /N#\n"},
    {RemoveMessage::kUsagePrefix, " where xx is the application prefix and,\n"},
    {RemoveMessage::kUsageDrive,
     " optionally, d is drive of application, # is application number\n"},
    {RemoveMessage::kPrefixNotFound, "%.2s not found.  Specify table number with the /N option.\n"},
    {RemoveMessage::kNoTables, "No tables found.\n"},
    // The table of tables could not be read.
    {RemoveMessage::kIoError, "%s Table I/O Error\n"},
    {RemoveMessage::kFormatError, "%s Table Format Error\n"},
};
static_assert(in_order(kRemoveMessages));

}  // namespace qz
