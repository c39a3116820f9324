// Byte strings shared by the test-side archive writer, encoders and decoders.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ovk_test {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text, one byte per character, unchanged.
inline Bytes to_bytes(std::string_view text) {
    Bytes bytes;
    bytes.reserve(text.size());
    for (char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

}  // namespace ovk_test
