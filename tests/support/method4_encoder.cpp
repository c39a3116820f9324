/*
 * Turns LZ tokens into the method 4 bit stream one at a time, with no state kept between tokens
 * but the bit position. method4_encode gets its tokens from the matcher, or as plain literals when
 * matching is off, and passes them to method4_encode_tokens. There a match sends its length before
 * its distance.
 */
#include "method4_encoder.h"

#include <stdexcept>

namespace ovk_test {

namespace {

// k one bits, closed by a 0 bit unless k has reached the prefix's maximum.
void write_unary_prefix(BitWriter& out, int k, int max_k) {
    for (int i = 0; i < k; ++i) {
        out.put_bit(true);
    }
    if (k < max_k) {
        out.put_bit(false);
    }
}

}  // namespace

void write_method4_literal(BitWriter& out, std::uint8_t byte) {
    out.put_bit(false);
    out.put_bits(byte, 8);
}

void write_method4_length(BitWriter& out, unsigned length) {
    if (length < 3 || length > 256) {
        throw std::invalid_argument("method 4 match length must be 3 to 256");
    }
    const unsigned value = length - 2;
    int k = 1;
    // Length 10 gives value 8, which is above 2 and 6 but not 14, so k is 3: the code is 1110,
    // then 8 - 7 = 1 in 3 bits.
    while (value > (2u << k) - 2) {
        ++k;
    }
    write_unary_prefix(out, k, 7);
    out.put_bits(value - ((1u << k) - 1), k);
}

void write_method4_distance(BitWriter& out, unsigned distance) {
    if (distance >= kMethod4MaxBack) {
        throw std::invalid_argument("method 4 distance must be 0 to 15,871");
    }
    int k = 0;
    // Distance 2000 reaches 512 and 1536 but not 3584, so k is 2 and 2000 - 1536 = 464 follows in
    // 11 bits.
    while (k < 4 && distance >= 512u * ((2u << k) - 1)) {
        ++k;
    }
    write_unary_prefix(out, k, 4);
    out.put_bits(distance - 512u * ((1u << k) - 1), 9 + k);
}

Bytes method4_encode_tokens(std::span<const LzToken> tokens) {
    BitWriter out;
    for (const LzToken& token : tokens) {
        if (token.is_match()) {
            write_method4_length(out, token.length);
            write_method4_distance(out, token.distance);
        } else {
            write_method4_literal(out, token.literal);
        }
    }
    return out.bytes();
}

Bytes method4_encode(std::span<const std::uint8_t> data, const Method4Options& options) {
    LzMatchLimits limits;
    limits.max_back = kMethod4MaxBack;
    if (!options.matching) {
        return method4_encode_tokens(literal_tokens(data));
    }
    return method4_encode_tokens(find_lz_tokens(data, limits));
}

}  // namespace ovk_test
