// Encoder for the compressed format of methods 1, 2 and 3: LZ matches over
// the 26,624-byte history window, coded in blocks, each block sending its
// three canonical prefix codes (code-length, literal/length and distance
// code) as lists of code lengths in its block header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bit_writer.h"
#include "byte_buffer.h"
#include "lz_matcher.h"

namespace ovk_test {

inline constexpr int kLitLenSymbols = 510;      // 0-255 literals, 256-509 match lengths 3-256
inline constexpr int kDistanceSymbols = 17;
inline constexpr int kCodeLengthSymbols = 19;
inline constexpr int kMaxCodeBits = 16;
inline constexpr std::size_t kLzhWindowSize = 26624;  // farthest a match reaches back
inline constexpr std::size_t kMaxBlockSize = 65536;   // stored as 0 in the block size field

struct LzhOptions {
    // Literal/length symbols per block, 1 to 65,536; the last block takes the rest.
    std::size_t block_size = kMaxBlockSize;
    // Off: every byte is sent as a literal.
    bool matching = true;
    // Forced code lengths, used for every block instead of the optimal ones
    // (510, 17 and 19 entries, each 0 to 16). Every symbol a block uses needs
    // a length other than 0. They are sent as given, in the full form even
    // when only one length is set, and are not checked for completeness, so
    // an incomplete or over-full set makes a stream the decoder refuses.
    std::optional<std::vector<std::uint8_t>> litlen_lengths;
    std::optional<std::vector<std::uint8_t>> distance_lengths;
    std::optional<std::vector<std::uint8_t>> code_length_lengths;
};

// Compresses `data`. The result decodes to exactly `data`: no match runs past
// its end. Empty input gives empty output.
Bytes lzh_encode(std::span<const std::uint8_t> data, const LzhOptions& options = {});

// Codes a given token stream (lengths 3-256, distances 0-65,535; distances
// above 26,623 reach beyond the window and make a damaged stream).
// `options.matching` plays no part here.
Bytes lzh_encode_tokens(std::span<const LzToken> tokens, const LzhOptions& options = {});

// Lengths of an optimal prefix code for `frequencies` whose codes are at
// most `max_bits` long; symbols of frequency 0 get 0. The code is complete
// when two or more symbols are used; a single used symbol gets length 1.
std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint32_t> frequencies, int max_bits);

// The canonical codes of a list of lengths (0 = unused), right-aligned:
// symbol s has the low lengths[s] bits of codes[s]. Shorter codes come
// first, and within one length the lower symbol gets the lower code.
std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths);

// A small code (code-length or distance code) in its full form: the 5-bit
// count, then one length field per symbol, and with `zero_run_after_third`
// the 2-bit run of zero lengths after the third field. The count says up to
// which symbol the lengths go; trailing zero lengths are not sent.
// Length fields 0-6 take 3 bits; 7 and more are 111, one 1 bit per step
// above 7, and a 0 bit. Accepts lengths up to 20 for hand-made damage.
void write_small_code(BitWriter& out, std::span<const std::uint8_t> lengths, bool zero_run_after_third);

// A code that has one symbol: count 0, then the symbol in `count_bits` bits
// (5 for the small codes, 9 for the literal/length code). Decoding it takes
// no bits.
void write_single_symbol_code(BitWriter& out, std::uint16_t symbol, int count_bits);

// The literal/length lengths in their full form: the 9-bit count, then the
// lengths as symbols of the code-length code (given by its lengths), zero
// runs as symbol 0 (one), 1 (+4 bits, 3-18) and 2 (+9 bits, 20-531).
void write_litlen_lengths(BitWriter& out, std::span<const std::uint8_t> litlen_lengths,
                          std::span<const std::uint8_t> code_length_lengths);

// The code-length symbols (with their extra bits) that describe a list of
// literal/length lengths: what write_litlen_lengths sends after the count.
struct CodeLengthItem {
    std::uint8_t symbol = 0;
    std::uint16_t extra = 0;  // extra bits: 4 for symbol 1, 9 for symbol 2
};
std::vector<CodeLengthItem> describe_litlen_lengths(std::span<const std::uint8_t> litlen_lengths);

// Distance symbol and extra bits of a distance: 0 is symbol 0; otherwise
// symbol c is the bit width of the distance, followed by its low c - 1 bits.
struct DistanceCode {
    std::uint8_t symbol = 0;
    std::uint16_t extra = 0;
    int extra_bits = 0;
};
DistanceCode distance_code(std::uint16_t distance);

}  // namespace ovk_test
