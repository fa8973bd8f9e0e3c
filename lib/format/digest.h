// SHA-256 of a run of bytes, as 64 lower-case hex digits: what the run journal keeps of
// the content a run left, so that a later change of the file is seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

std::string sha256_hex(const std::uint8_t* data, std::size_t n);

}  // namespace qz
