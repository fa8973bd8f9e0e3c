// A 64-bit digest of a run of bytes (XXH64, seed 0), as 16 lower-case hex digits: what
// the run journal keeps of the content a run left in a file, so that a later change of
// the file is seen. It tells a changed file from an unchanged one, by accident a
// different content has the same digest once in 2^64; it does not stand against a
// forger, who could as well change the files the undo puts back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

[[nodiscard]] std::string content_digest(const std::uint8_t* data, std::size_t n);

}  // namespace qz
