// Sample inputs shared by the encoder tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "bit_writer.h"
#include "byte_buffer.h"

namespace ovk_test {

// Bytes from a fixed linear congruential sequence: incompressible, repeatable.
inline Bytes noise(std::size_t size, std::uint32_t seed = 1) {
    Bytes bytes(size);
    std::uint32_t state = seed;
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 23);
    }
    return bytes;
}

// Text with many repeats at short and long distances.
inline Bytes text_like(std::size_t size) {
    static const char* const words[] = {"the ", "archive ", "header ", "window ", "of ", "block ",
                                        "code ", "length ", "\n", "distance ", "match ", "literal "};
    std::string text;
    std::uint32_t state = 7;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 12];
    }
    text.resize(size);
    return to_bytes(text);
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bits a writer holds, as '0' and '1' characters.
inline std::string bit_string(const BitWriter& writer) {
    std::string bits;
    for (std::size_t i = 0; i < writer.bit_count(); ++i) {
        bits += (writer.bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    }
    return bits;
}

// A bit pattern written with spaces for reading, without them.
inline std::string without_spaces(std::string pattern) {
    pattern.erase(std::remove(pattern.begin(), pattern.end(), ' '), pattern.end());
    return pattern;
}

}  // namespace ovk_test
