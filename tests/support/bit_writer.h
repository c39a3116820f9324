// Writes a bit stream the way the decoders read it: the bits of each byte
// from bit 7 down to bit 0, and every value most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_buffer.h"

namespace ovk_test {

class BitWriter {
public:
    // Appends the low `count` bits of `value`, most significant first.
    // `count` is 0 to 32.
    void put_bits(std::uint32_t value, int count);

    void put_bit(bool bit);

    // Appends a pattern written as '0' and '1' characters; spaces are
    // ignored, so "0 0110 0001" reads as in a hand-written bit table.
    void put_pattern(std::string_view pattern);

    std::size_t bit_count() const { return bit_count_; }

    // The stream so far; a partly filled last byte is padded with 0 bits.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::size_t bit_count_ = 0;
};

}  // namespace ovk_test
