// What QZTBLPRV prints of its own (lib/platform/messages.h): the files a run would
// change, on standard output, and what keeps the preview from being whole, on standard
// error. The run it shows prints the messages of its tool and the library's groups
// that QZ_LIBRARY_MESSAGES names on its CMake target.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class PreviewMessage {
  kUsage,
  kUsageTools,
  kUsageArguments,
  kWouldCreateText,
  kWouldDeleteText,
  kWouldChangeText,
  kSameText,
  kWouldCreate,
  kWouldDelete,
  kWouldChange,
  kNoChange,
  kCantRead,
  kNotAsShown,
  kCantWritePreview,
};

inline constexpr message<PreviewMessage> kPreviewMessages[] = {
    {PreviewMessage::kUsage, "Usage: QZTBLPRV tool arguments...\n"},
    {PreviewMessage::kUsageTools,
     " where tool is QZTBLINS, QZTBLREM, QZTBLDEL, QZTBLUND or QZTBLTXT and\n"},
    {PreviewMessage::kUsageArguments,
     " arguments are its own; shows what it would print and change\n"},
    // A table's change, its text's diff after it.
    {PreviewMessage::kWouldCreateText, "Would create %s:\n"},
    {PreviewMessage::kWouldDeleteText, "Would delete %s:\n"},
    {PreviewMessage::kWouldChangeText, "Would change %s:\n"},
    {PreviewMessage::kSameText, "  (the same text; %llu bytes before, %llu after)\n"},
    // Any other file's.
    {PreviewMessage::kWouldCreate, "Would create %s (%llu bytes)\n"},
    {PreviewMessage::kWouldDelete, "Would delete %s (%llu bytes)\n"},
    {PreviewMessage::kWouldChange, "Would change %s (%llu bytes, then %llu)\n"},
    {PreviewMessage::kNoChange, "No file would change.\n"},
    {PreviewMessage::kCantRead, "QZTBLPRV: cannot read %s: %s\n"},
    {PreviewMessage::kNotAsShown, "QZTBLPRV: %s: %s; the run would not go as shown.\n"},
    {PreviewMessage::kCantWritePreview, "QZTBLPRV: cannot write the preview: %s\n"},
};
static_assert(in_order(kPreviewMessages));

}  // namespace qz
