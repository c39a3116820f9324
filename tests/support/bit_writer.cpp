/*
 * Packs bits into a growing byte vector; put_bits and put_pattern both go through put_bit, which
 * alone touches the bytes.
 */
#include "bit_writer.h"

#include <stdexcept>

namespace ovk_test {

void BitWriter::put_bit(bool bit) {
    const unsigned position = static_cast<unsigned>(bit_count_ % 8);
    if (position == 0) {
        bytes_.push_back(0);
    }
    if (bit) {
        // The running bit count picks the mask: with 10 bits already written, position is 2, so
        // 0x80 >> 2 sets 0x20 in the second byte.
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> position));
    }
    ++bit_count_;
}

void BitWriter::put_bits(std::uint32_t value, int count) {
    if (count < 0 || count > 32) {
        throw std::invalid_argument("put_bits: count must be 0 to 32");
    }
    for (int i = count - 1; i >= 0; --i) {
        put_bit(((value >> i) & 1u) != 0);
    }
}

void BitWriter::put_pattern(std::string_view pattern) {
    for (char c : pattern) {
        if (c == '0' || c == '1') {
            put_bit(c == '1');
        } else if (c != ' ') {
            throw std::invalid_argument("put_pattern: only '0', '1' and ' ' are allowed");
        }
    }
}

}  // namespace ovk_test
