// Encoder for method 4: literals and LZ matches written with fixed
// unary-prefixed codes, no code tables.
//
// Item codes, in stream order and most significant bit first:
//   literal:  0, then the 8-bit byte
//   match:    length code, then distance code
//   length n (3-256), v = n - 2 (1-254): k one bits for the k with
//             2^k - 1 <= v <= 2^(k+1) - 2, a 0 bit unless k is 7, then
//             v - (2^k - 1) in k bits
//   distance d (0-15,871, copying from d + 1 bytes back): k one bits for the
//             k with 512 * (2^k - 1) <= d, a 0 bit unless k is 4, then
//             d - 512 * (2^k - 1) in 9 + k bits
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bit_writer.h"
#include "byte_buffer.h"
#include "lz_matcher.h"

namespace ovk_test {

inline constexpr std::size_t kMethod4MaxBack = 15872;  // largest distance 15,871, plus one

struct Method4Options {
    bool matching = true;  // off: every byte is sent as a literal
};

// Compresses `data`; the result decodes to exactly `data`.
Bytes method4_encode(std::span<const std::uint8_t> data, const Method4Options& options = {});

// Codes a given token stream (lengths 3-256, distances 0-15,871).
Bytes method4_encode_tokens(std::span<const LzToken> tokens);

void write_method4_literal(BitWriter& out, std::uint8_t byte);
void write_method4_length(BitWriter& out, unsigned length);      // match length 3-256
void write_method4_distance(BitWriter& out, unsigned distance);  // 0-15,871

}  // namespace ovk_test
