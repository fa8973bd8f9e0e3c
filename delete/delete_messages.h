// What QZTBLDEL prints of its own, on standard output (lib/platform/messages.h). It
// also prints the library's groups that its CMake target names in QZ_LIBRARY_MESSAGES.
#pragma once

#include "lib/platform/messages.h"

namespace qz {

enum class DeleteMessage {
  kUsage,
  kCantReadTable,
  kNotLoadFormat,
  kCantOpenForWriting,
  kCantFindFile,
  kApplicationNotFound,
  kWriteFailure,
};

inline constexpr message<DeleteMessage> kDeleteMessages[] = {
    {DeleteMessage::kUsage, "Usage: QZTBLDEL xx yyy /Dd\n"},
    {DeleteMessage::kCantReadTable, "Unable to read table\n"},
    {DeleteMessage::kNotLoadFormat, "Table not in load format\n"},
    {DeleteMessage::kCantOpenForWriting, "Can't open file for writing\n"},
    {DeleteMessage::kCantFindFile, "Can't find file: QZTABTAB.%.3s\n"},
    // No line end follows it.
    {DeleteMessage::kApplicationNotFound, "Application %.2s not found"},
    {DeleteMessage::kWriteFailure, "Write Failure\n"},
};
static_assert(in_order(kDeleteMessages));

}  // namespace qz
