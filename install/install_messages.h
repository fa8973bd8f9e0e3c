// What QZTBLINS prints of its own (lib/platform/messages.h), on standard output (or
// the file it redirects to) and, for its notes, on standard error. It also prints the
// words of the rules' events and the library's groups that its CMake target names.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class InstallMessage {
  kUsage,
  kUsagePrefix,
  kUsageDrive,
  kNoFileMatch,
  kRedirectionFailed,
  kCantRead,
  kInstalling,
  kDriveInRedirection,
  kRedirectionOntoTable,
};

inline constexpr message<InstallMessage> kInstallMessages[] = {
    {InstallMessage::kUsage, "Usage: QZTBLINS xx /Dd /N#\n"},
    {InstallMessage::kUsagePrefix, " where xx is the application prefix and, optionally,\n"},
    {InstallMessage::kUsageDrive, " d is drive of application, # is application number\n"},
    {InstallMessage::kNoFileMatch, "No file match in subdirectory %.1s:\\QZSYS\n"},
    {InstallMessage::kRedirectionFailed, "Error opening redirected output file.\n"},
    {InstallMessage::kCantRead, "Can't read %s\n"},
    {InstallMessage::kInstalling, "\nInstalling %.2s Table\n"},
    // Notes (lib/tool/host_note.h) after kRedirectionFailed.
    {InstallMessage::kDriveInRedirection,
     "a redirection takes a path on the product's drive, without a drive letter: %s"},
    {InstallMessage::kRedirectionOntoTable,
     "%s: a table file of the product, which a redirection never empties"},
};
static_assert(in_order(kInstallMessages));

}  // namespace qz
