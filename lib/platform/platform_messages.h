// What lib/platform itself prints: the lines of the directory lock, on the stream of
// notices that its caller names (the programs': standard error, off with the notes).
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class LockNotice { kCannotLock, kWaiting };

inline constexpr message<LockNotice> kLockNotices[] = {
    {LockNotice::kCannotLock, "Cannot lock %s: %s\n"},
    {LockNotice::kWaiting, "Waiting for the lock on %s, held by another run\n"},
};
static_assert(in_order(kLockNotices));

}  // namespace qz
