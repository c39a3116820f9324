// LZ parsing shared by the method 1-3 and method 4 encoders: the input is cut
// into literals and matches that copy earlier bytes of the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_buffer.h"

namespace ovk_test {

// One item of an LZ stream. A match copies `length` bytes, one at a time,
// starting `distance` + 1 bytes back, so distance 0 repeats the last byte.
struct LzToken {
    std::uint16_t length = 0;  // 0 for a literal, else 3 to 256
    std::uint8_t literal = 0;
    std::uint16_t distance = 0;

    static LzToken lit(std::uint8_t byte) { return LzToken{0, byte, 0}; }
    static LzToken match(std::uint16_t length, std::uint16_t distance) {
        return LzToken{length, 0, distance};
    }
    bool is_match() const { return length != 0; }
};

struct LzMatchLimits {
    std::size_t max_back = 0;  // how far back a match may start, in bytes (1 = the last byte)
    std::size_t min_length = 3;
    std::size_t max_length = 256;
    int chain_limit = 64;  // candidates tried per position
};

// Greedy hash-chain parse: at each position the longest match within the
// limits (the nearest one among equals), else a literal.
std::vector<LzToken> find_lz_tokens(std::span<const std::uint8_t> data, const LzMatchLimits& limits);

// Every byte as a literal.
std::vector<LzToken> literal_tokens(std::span<const std::uint8_t> data);

// The bytes a token stream stands for. Throws std::invalid_argument for a
// match that reaches back before the first byte.
Bytes expand_lz_tokens(std::span<const LzToken> tokens);

}  // namespace ovk_test
