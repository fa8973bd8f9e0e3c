// What QZTBLCHK prints besides its findings (check/findings.h, a table of their own
// with a severity beside each form), on standard output (lib/platform/messages.h): its
// usage, why a product could not be checked, and the pieces of its summary line (made
// with printed, check.cpp; the graph repeats the line as a comment).
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class CheckMessage {
  kUsage,
  kUsageGraph,
  kUsageDrive,
  kTableOfTablesMissing,
  kDirectoryUnreadable,
  kSummaryTable,
  kSummaryTables,
  kSummaryInstalled,
  kSummaryProblem,
  kSummaryProblems,
  kSummaryNote,
  kSummaryNotes,
  kSummaryLocked,
  kSummaryLockNotNeeded,
  kSummaryNoLockFile,
  kSummaryLockNotTaken,
};

inline constexpr message<CheckMessage> kCheckMessages[] = {
    {CheckMessage::kUsage, "Usage: QZTBLCHK /G /Dd\n"},
    {CheckMessage::kUsageGraph, " where, optionally, /G prints the product as a Graphviz graph\n"},
    {CheckMessage::kUsageDrive, " and d is drive of application\n"},
    // The product could not be checked.
    {CheckMessage::kTableOfTablesMissing, "File: %s missing or no access.\n"},
    {CheckMessage::kDirectoryUnreadable, "Directory %s cannot be read.\n"},
    // The summary line: the product directory and its tables, the slots when they are
    // known, the findings, and how the product was read.
    {CheckMessage::kSummaryTable, "%s: %u table"},
    {CheckMessage::kSummaryTables, "%s: %u tables"},
    {CheckMessage::kSummaryInstalled, ", %u installed"},
    {CheckMessage::kSummaryProblem, "; %u problem"},
    {CheckMessage::kSummaryProblems, "; %u problems"},
    {CheckMessage::kSummaryNote, ", %u note"},
    {CheckMessage::kSummaryNotes, ", %u notes"},
    {CheckMessage::kSummaryLocked, "; checked under the product's lock."},
    {CheckMessage::kSummaryLockNotNeeded,
     "; read without the product's lock, which only a user who may change the product "
     "takes."},
    {CheckMessage::kSummaryNoLockFile,
     "; read without the product's lock: there is no .qzlock, so no run is under way."},
    {CheckMessage::kSummaryLockNotTaken,
     "; read without the product's lock, which could not be taken."},
};
static_assert(in_order(kCheckMessages));

}  // namespace qz
