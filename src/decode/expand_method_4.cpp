// Method 4: LZ without code tables. Each item is a literal or a match; match
// lengths and distances are written with fixed codes, a unary prefix and a
// plain binary field:
//
//   length code   k one bits (k = 0 to 7), a 0 bit unless k is 7, then a
//                 k-bit field v: 0 for a literal (then its 8 bits), else a
//                 match of 2^k - 1 + v + 2 = 3 to 256 bytes
//   distance code k one bits (k = 0 to 4), a 0 bit unless k is 4, then a
//                 (9 + k)-bit field v: distance 512 * (2^k - 1) + v, 0 to
//                 15,871, copying from distance + 1 bytes back
//
// The archive sees this decoder draw its bits through a 16-bit buffer of
// its own that is topped up to 16 bits whenever it runs short: before a
// prefix bit when it is empty, before a field of n bits when it holds fewer
// than n. The bits waiting in that buffer count as consumed for the bit
// reader's byte rule. The decoder reads the stream directly and keeps only
// the count of that buffer (lookahead), which settles the bytes taken at
// the end.
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "decode/decoders.h"

namespace {

// The longest codes: a length code of 7 prefix and 7 field bits, a literal
// of 9, a distance code of 4 prefix and 13 field bits.
constexpr unsigned longest_length_code = 7 + 7;
constexpr unsigned literal_code = 1 + 8;
constexpr unsigned longest_distance_code = 4 + 13;
// The fast stretch goes on with literals while it holds a length code's
// bits, so the distance code after a length code may need the second refill
// that its input margin allows; each code fits in one refill's bits.
static_assert(longest_length_code >= literal_code);
static_assert(longest_length_code <= bits_after_fast_refill &&
              longest_distance_code <= bits_after_fast_refill);

// The buffer's count after n prefix bits: one top-up at most, as a prefix
// is at most 8 bits long.
constexpr unsigned after_prefix(unsigned lookahead, unsigned n) {
    return (lookahead < n ? lookahead + 16 : lookahead) - n;
}

// The buffer's count after an n-bit field.
constexpr unsigned after_field(unsigned lookahead, unsigned n) {
    return (lookahead < n ? 16 : lookahead) - n;
}

// The buffer's count after a whole code, by its count before (0 to 16), for
// the fast stretch: one lookup instead of a test per part of the code.
using LookaheadSteps = std::array<uint8_t, 17>;

// A literal: the 0 prefix bit, then the 8-bit field.
constexpr LookaheadSteps after_literal = [] {
    LookaheadSteps after{};
    for (unsigned before = 0; before <= 16; ++before) {
        after[before] = static_cast<uint8_t>(after_field(after_prefix(before, 1), 8));
    }
    return after;
}();

// A match's length code with k = 1 to 7 (index k): the prefix, then k bits.
constexpr std::array<LookaheadSteps, 8> after_length_code = [] {
    std::array<LookaheadSteps, 8> after{};
    for (unsigned k = 1; k <= 7; ++k) {
        for (unsigned before = 0; before <= 16; ++before) {
            after[k][before] = static_cast<uint8_t>(after_field(after_prefix(before, k < 7 ? k + 1 : 7), k));
        }
    }
    return after;
}();

// A distance code with k = 0 to 4: the prefix, then 9 + k bits.
constexpr std::array<LookaheadSteps, 5> after_distance_code = [] {
    std::array<LookaheadSteps, 5> after{};
    for (unsigned k = 0; k <= 4; ++k) {
        for (unsigned before = 0; before <= 16; ++before) {
            after[k][before] = static_cast<uint8_t>(after_field(after_prefix(before, k < 4 ? k + 1 : 4), 9 + k));
        }
    }
    return after;
}();

// A match's length code or a distance code as the fast stretch reads it, by
// the stream's next bits: the prefix's bits, the field's bits, and the value
// without the field.
struct PrefixedCode {
    uint8_t prefix_bits;
    uint8_t field_bits;
    uint16_t base;
};

// Length codes by the next 8 bits, the first of them 1 (a match): k = 1 to
// 7 one bits, the 0 bit unless k is 7, a k-bit field.
constexpr std::array<PrefixedCode, 256> length_codes = [] {
    std::array<PrefixedCode, 256> codes{};
    for (unsigned next = 128; next < 256; ++next) {
        const auto k = static_cast<unsigned>(std::countl_one(static_cast<uint8_t>(next)));
        const unsigned ones = k < 7 ? k : 7;
        codes[next] = {static_cast<uint8_t>(ones < 7 ? ones + 1 : 7), static_cast<uint8_t>(ones),
                       static_cast<uint16_t>((1u << ones) - 1 + 2)};
    }
    return codes;
}();

// Distance codes by the next 5 bits: k = 0 to 4 one bits, the 0 bit unless
// k is 4, a (9 + k)-bit field.
constexpr std::array<PrefixedCode, 32> distance_codes = [] {
    std::array<PrefixedCode, 32> codes{};
    for (unsigned next = 0; next < 32; ++next) {
        const auto k = static_cast<unsigned>(std::countl_one(static_cast<uint8_t>(next << 3)));
        const unsigned ones = k < 4 ? k : 4;
        codes[next] = {static_cast<uint8_t>(ones < 4 ? ones + 1 : 4), static_cast<uint8_t>(9 + ones),
                       static_cast<uint16_t>(512 * ((1u << ones) - 1))};
    }
    return codes;
}();

// The number of leading 1 bits, up to most.
inline unsigned leading_ones(uint64_t bits, unsigned most) {
    const auto ones = static_cast<unsigned>(std::countl_one(bits));
    return ones < most ? ones : most;
}

// The next n bits (1 to 13) after skip bits, most significant first.
inline uint32_t field_after(uint64_t bits, unsigned skip, unsigned n) {
    return static_cast<uint32_t>((bits << skip) >> (64 - n));
}

// A length code, from a reader holding at least its 14 bits.
inline uint32_t take_length_code(BitReader& input, unsigned& lookahead) {
    const unsigned k = leading_ones(input.bits, 7);
    const unsigned prefix = k < 7 ? k + 1 : 7;
    lookahead = after_prefix(lookahead, prefix);
    if (k == 0) {
        consume_bits(input, 1);
        return 0;
    }
    const uint32_t v = field_after(input.bits, prefix, k);
    lookahead = after_field(lookahead, k);
    consume_bits(input, prefix + k);
    return (1u << k) - 1 + v + 2;
}

// A literal's 8 bits.
inline uint32_t take_literal(BitReader& input, unsigned& lookahead) {
    lookahead = after_field(lookahead, 8);
    const auto value = static_cast<uint32_t>(input.bits >> 56);
    consume_bits(input, 8);
    return value;
}

// A distance code's prefix; returns k.
inline unsigned take_distance_prefix(BitReader& input, unsigned& lookahead) {
    const unsigned k = leading_ones(input.bits, 4);
    const unsigned prefix = k < 4 ? k + 1 : 4;
    lookahead = after_prefix(lookahead, prefix);
    consume_bits(input, prefix);
    return k;
}

// A distance code's field, after its prefix gave k.
inline uint32_t take_distance_field(BitReader& input, unsigned& lookahead, unsigned k) {
    const unsigned width = 9 + k;
    lookahead = after_field(lookahead, width);
    const uint32_t v = field_after(input.bits, 0, width);
    consume_bits(input, width);
    return 512 * ((1u << k) - 1) + v;
}

// Decodes while every margin holds (16 bytes of input at hand, room for a
// whole match in the half being written, output still wanted); returns the
// bytes produced.
uint64_t decode_fast_stretch(DecoderState& state, unsigned& lookahead_kept, uint64_t wanted) {
    // Near the end of the data, and past it, every item goes the careful way:
    // no copies of the reader for nothing.
    if (!fast_refill_possible(state.input, 2)) {
        return 0;
    }
    HistoryWindow& window = state.window;
    // Copies the compiler can keep in registers: stores of output bytes may
    // not change them.
    BitReader input = state.input;
    // As wide as a pointer, so that indexing the tables by it needs no
    // widening in the loop.
    std::size_t lookahead = lookahead_kept;
    const uint32_t start = window.pos;
    const uint32_t limit = fast_stretch_limit(window, wanted);
    unsigned char* const bytes = window.bytes;
    uint32_t pos = start;
    while (pos < limit && fast_refill_possible(input, 2)) {
        // 56 bits or more. Literals follow one another from them as long as
        // 14 bits are held, enough for a literal (9 bits) or a length code
        // (up to 14).
        refill_bits_fast(input);
        for (;;) {
            if ((input.bits >> 63) != 0) {
                const PrefixedCode code = length_codes[input.bits >> 56];
                assert(input.count >= longest_length_code);
                const uint32_t length = code.base + field_after(input.bits, code.prefix_bits, code.field_bits);
                consume_bits(input, code.prefix_bits + code.field_bits);
                lookahead = after_length_code[code.field_bits][lookahead];
                // The distance code takes up to 17 bits; when fewer are held,
                // a second refill, which the margin of two allows, brings
                // them.
                if (input.count < longest_distance_code) {
                    refill_bits_fast(input);
                }
                const PrefixedCode far = distance_codes[input.bits >> 59];
                const uint32_t distance = far.base + field_after(input.bits, far.prefix_bits, far.field_bits);
                consume_bits(input, far.prefix_bits + far.field_bits);
                lookahead = after_distance_code[far.field_bits - 9][lookahead];
                if (distance < pos) {
                    copy_match_fast(bytes + pos, distance, length);
                    pos += length;
                } else {
                    // History before the entry's first byte.
                    pos = copy_match_slowly_from(window, pos, distance, length);
                }
                break;
            }
            // A 0 bit, then the literal's 8 bits.
            bytes[pos++] = static_cast<unsigned char>(input.bits >> 55);
            consume_bits(input, 9);
            lookahead = after_literal[lookahead];
            if (input.count < longest_length_code || pos >= limit) {
                break;
            }
        }
    }
    window.pos = pos;
    state.input = input;
    lookahead_kept = static_cast<unsigned>(lookahead);
    return pos - start;
}

// One item with every check; returns the bytes it produced. A failure of the
// sink is left in the window.
uint32_t decode_item_carefully(DecoderState& state, unsigned& lookahead) {
    BitReader& input = state.input;
    if (input.count < 16) {
        refill_bits_slowly(input);
    }
    const uint32_t length = take_length_code(input, lookahead);
    if (input.count < 16) {
        refill_bits_slowly(input);
    }
    if (length == 0) {
        put_window_byte(state.window, static_cast<unsigned char>(take_literal(input, lookahead)));
        return 1;
    }
    const unsigned k = take_distance_prefix(input, lookahead);
    if (input.count < 16) {
        refill_bits_slowly(input);
    }
    copy_match_slowly(state.window, take_distance_field(input, lookahead, k), length);
    return length;
}

}  // namespace

Status continue_method_4(DecoderState& state, uint32_t& compressed_left) {
    // A pause the sink asked for is over.
    state.window.status = Status::ok;
    const uint64_t original_size = state.original_size;
    uint64_t produced = state.produced;
    unsigned lookahead = state.lookahead;
    while (produced < original_size) {
        produced += decode_fast_stretch(state, lookahead, original_size - produced);
        if (produced < original_size) {
            produced += decode_item_carefully(state, lookahead);
            if (state.window.status != Status::ok) {
                state.produced = produced;
                state.lookahead = lookahead;
                return state.window.status;
            }
        }
    }
    // The bits waiting in the buffer have been consumed as far as the
    // archive is concerned.
    drop_bits(state.input, lookahead);
    settle_bit_reader(state.input, compressed_left);
    return close_history_window(state.window);
}

Status expand_method_4(DecoderState& state, ByteSource& source, const CompressedEntry& entry,
                       BlockSink& sink, uint32_t& compressed_left) {
    if (const Status started = start_decoding(state, source, entry, sink); started != Status::ok) {
        return started;
    }
    return continue_method_4(state, compressed_left);
}
