// What QZTBLCHK prints besides its findings (check/findings.h, a table of their own
// with a severity beside each form), on standard output (lib/platform/messages.h).
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class CheckMessage {
  kUsage,
  kUsageGraph,
  kUsageDrive,
  kTableOfTablesMissing,
  kDirectoryUnreadable,
};

inline constexpr message<CheckMessage> kCheckMessages[] = {
    {CheckMessage::kUsage, "Usage: QZTBLCHK /G /Dd\n"},
    {CheckMessage::kUsageGraph, " where, optionally, /G prints the product as a Graphviz graph\n"},
    {CheckMessage::kUsageDrive, " and d is drive of application\n"},
    // The product could not be checked.
    {CheckMessage::kTableOfTablesMissing, "File: %s missing or no access.\n"},
    {CheckMessage::kDirectoryUnreadable, "Directory %s cannot be read.\n"},
};
static_assert(in_order(kCheckMessages));

}  // namespace qz
