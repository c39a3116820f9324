// The method 1-3 encoder: a known stream byte for byte, the parts
// of a block header bit for bit, long codes, and round trips through the
// test-side decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "lzh_encoder.h"
#include "reference_decoder.h"
#include "test_data.h"

namespace ovk_test {
namespace {



// Checks the method 1-3 encoder from its smallest parts upward: bit output, header fields, code
// construction, then whole streams. The tests of the parts compare with bits and numbers worked
// out by hand and need no decoder. The stream tests encode data, decode it with
// reference_lzh_decode and compare the bytes, and several also collect LzhBlockInfo records to see
// which codes the headers sent. Because the decoder throws on incomplete codes and leftover bytes,
// a round trip can fail even when the output bytes would be right. LzhOptions steers the encoder
// to a chosen case through block size, matching or forced code lengths.
std::uint8_t max_length(const SentCode& code) {
    // For an empty range max_element returns the end iterator, which must not be dereferenced, so
    // a code without lengths counts as 0.
    return code.lengths.empty() ? 0 : *std::max_element(code.lengths.begin(), code.lengths.end());
}

TEST(BitWriter, WritesMostSignificantBitFirst) {
    BitWriter out;
    // The first two fields fill one byte, 101 then 10101 = 0xB5. The 4-bit and 12-bit fields then
    // cross a byte border: 0011 1100 0000 1111 = 0x3C 0x0F.
    out.put_bits(0b101, 3);
    out.put_bits(0b10101, 5);
    out.put_bits(0b0011, 4);
    out.put_bits(0xC0F, 12);
    EXPECT_EQ(out.bytes(), (Bytes{0xB5, 0x3C, 0x0F}));
    // Spaces in a pattern are not written, so this adds two bits to the 24 before it. The open
    // last byte shows them at its top with zeros below: 11000000 = 0xC0.
    out.put_pattern("1 1");
    EXPECT_EQ(out.bit_count(), 26u);
    EXPECT_EQ(out.bytes().back(), 0xC0);
}

// "AAAAA": block size 2; code-length code 00100 000 000 001 00 001;
// literal/length count 258, 65 zeros, length 1, 191 zeros, length 1;
// distance code single symbol 0; then the literal A and a match of 4.
TEST(LzhEncode, ReproducesAKnownStream) {
    const Bytes encoded = lzh_encode(to_bytes("AAAAA"));
    EXPECT_EQ(encoded, (Bytes{0x00, 0x02, 0x20, 0x04, 0x30, 0x20, 0xB6, 0x55, 0xC0, 0x04}));
    EXPECT_EQ(reference_lzh_decode(encoded, 5), to_bytes("AAAAA"));
}

// The fields are a 5-bit count of the lengths sent, then one field per length. Lengths up to 6
// take three bits; from 7 on, the length minus 4 ones and a closing zero, so 7 is 1110 and 16 is
// twelve ones and a zero. With zero_run set, a 2-bit field after the third length says how many
// zero lengths (0 to 3) are skipped there. With four zeros in that place, the run takes three and
// the fourth is sent as 000.
TEST(WriteSmallCode, CountFieldsAndZeroRun) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        bool zero_run;
        const char* bits;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 1}, true, "00100 000 000 001 00 001"},
        {{1, 1}, true, "00010 001 001"},                            // fewer than three fields: no run
        {{1, 0, 1}, true, "00011 001 000 001 00"},                  // run read after the third field
        {{2, 2, 2, 0, 0, 0, 2, 2}, true, "01000 010 010 010 11 010 010"},
        {{2, 2, 2, 0, 0, 0, 0, 2}, true, "01000 010 010 010 11 000 010"},
        {{1, 1, 0, 0, 0, 0}, true, "00010 001 001"},               // trailing zeros not sent
        {{6, 7, 8, 9, 16}, true, "00101 110 1110 11110 00 111110 1111111111110"},
        {{0, 0, 0, 1, 1}, false, "00101 000 000 000 001 001"},      // distance code: never a run
    };
    for (const Case& c : cases) {
        BitWriter out;
        write_small_code(out, c.lengths, c.zero_run);
        EXPECT_EQ(bit_string(out), without_spaces(c.bits)) << c.bits;
    }
}

// Symbol 0 stands for one zero, symbol 1 for 3 to 18 zeros (extra = zeros - 3) and symbol 2 for 20
// to 531 (extra = zeros - 20). A run of 19 fits neither range, so it becomes 18 + 1, and 532
// becomes 531 + 1. A nonzero length n is sent as symbol n + 2.
TEST(DescribeLitlenLengths, ZeroRunsUseTheShortestItems) {
    struct Case {
        std::size_t zeros;
        std::vector<CodeLengthItem> items;  // before the closing length 1 (symbol 3)
    };
    const std::vector<Case> cases = {
        {1, {{0, 0}}},
        {2, {{0, 0}, {0, 0}}},
        {3, {{1, 0}}},
        {18, {{1, 15}}},
        {19, {{1, 15}, {0, 0}}},
        {20, {{2, 0}}},
        {531, {{2, 511}}},
        {532, {{2, 511}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // The length 1 sits at index c.zeros, which leaves five zeros behind it that must not
        // produce an item.
        std::vector<std::uint8_t> lengths(c.zeros + 6, 0);  // trailing zeros are not described
        lengths[c.zeros] = 1;
        std::vector<CodeLengthItem> expected = c.items;
        expected.push_back({3, 0});
        const std::vector<CodeLengthItem> got = describe_litlen_lengths(lengths);
        ASSERT_EQ(got.size(), expected.size()) << c.zeros << " zeros";
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].symbol, expected[i].symbol) << c.zeros << " zeros, item " << i;
            EXPECT_EQ(got[i].extra, expected[i].extra) << c.zeros << " zeros, item " << i;
        }
    }
}

// For a distance of 2 or more the top bit is implied by the symbol, so width - 1 extra bits
// remain. 26623 lies between 16384 and 32767, hence symbol 15 and extra 26623 - 16384 = 10239 in
// 14 bits. Distances 0 and 1 are fully named by symbols 0 and 1.
TEST(DistanceCode, SymbolIsTheBitWidthAndExtraBitsTheRest) {
    struct Case {
        std::uint16_t distance;
        DistanceCode code;
    };
    const std::vector<Case> cases = {
        {0, {0, 0, 0}},         {1, {1, 0, 0}},           {2, {2, 0, 1}},          {3, {2, 1, 1}},
        {4, {3, 0, 2}},         {26623, {15, 10239, 14}}, {32768, {16, 0, 15}},    {65535, {16, 32767, 15}},
    };
    for (const Case& c : cases) {
        const DistanceCode got = distance_code(c.distance);
        EXPECT_EQ(got.symbol, c.code.symbol) << c.distance;
        EXPECT_EQ(got.extra, c.code.extra) << c.distance;
        EXPECT_EQ(got.extra_bits, c.code.extra_bits) << c.distance;
    }
}

TEST(CanonicalCodes, ShorterFirstThenBySymbol) {
    const std::vector<std::uint8_t> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    EXPECT_EQ(canonical_codes(lengths),
              (std::vector<std::uint16_t>{0b0, 0b10, 0b110, 0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110,
                                          0b111111110, 0b111111111}));
    // Symbol 2 has the shortest length and gets 0; symbols 0 and 3 share length 2 and get 10 and
    // 11 in symbol order. Symbol 1 has length 0, so its entry is a plain 0 and not a usable code.
    EXPECT_EQ(canonical_codes(std::vector<std::uint8_t>{2, 0, 1, 2}), (std::vector<std::uint16_t>{0b10, 0, 0b0, 0b11}));
}

TEST(LimitedCodeLengths, CompleteAndWithinTheLimit) {
    // Fibonacci frequencies give the deepest Huffman trees.
    std::vector<std::uint32_t> fibonacci = {1, 1};
    // With 24 such frequencies an unlimited tree is a chain 23 levels deep, so all four limits
    // below really cut it. The smallest limit, 5, still has room for 32 symbols.
    while (fibonacci.size() < 24) {
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    }
    for (int limit : {5, 9, 12, 16}) {
        const std::vector<std::uint8_t> lengths = limited_code_lengths(fibonacci, limit);
        std::uint64_t kraft = 0;
        for (std::uint8_t length : lengths) {
            ASSERT_GE(length, 1);
            ASSERT_LE(length, limit);
            // A code of this length covers 2^(limit - length) of the 2^limit possible bit strings.
            // The code is complete, with no gap and no overlap, exactly when these shares add up
            // to 2^limit.
            kraft += std::uint64_t{1} << (limit - length);
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << limit) << "limit " << limit;
        EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), limit);
        // The frequencies rise with the index, so the lengths must not rise; read from the back
        // they are in ascending order.
        EXPECT_TRUE(std::is_sorted(lengths.rbegin(), lengths.rend())) << "more frequent, not longer";
    }
    EXPECT_EQ(limited_code_lengths(std::vector<std::uint32_t>{1, 1, 2, 4, 0}, 16),
              (std::vector<std::uint8_t>{3, 3, 2, 1, 0}));
    // A lone used symbol still gets length 1, not 0, because 0 marks a symbol as unused.
    EXPECT_EQ(limited_code_lengths(std::vector<std::uint32_t>{0, 9, 0}, 16), (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(LzhEncode, OneUsedSymbolIsSentInTheSingleSymbolForm) {
    // Block size 1: every block holds one symbol, so every code has one symbol.
    LzhOptions one_per_block;
    one_per_block.block_size = 1;
    std::vector<LzhBlockInfo> blocks;
    const Bytes data = to_bytes("xyxyxyxyz");
    EXPECT_EQ(reference_lzh_decode(lzh_encode(data, one_per_block), data.size(), &blocks), data);
    // The stored distance is one less than the number of bytes back: the period of "xy" is 2, so
    // the match has distance 1.
    ASSERT_EQ(blocks.size(), 4u);  // x, y, match of 6 at distance 1, z
    // Match lengths follow the 256 literals: length 3 is symbol 256, so length n is symbol n +
    // 253.
    EXPECT_EQ(blocks[2].litlen.single_symbol, 6 + 253);
    EXPECT_EQ(blocks[2].distance.single_symbol, 1);
    for (const LzhBlockInfo& block : blocks) {
        EXPECT_EQ(block.size, 1u);
        // A literal/length code in the one-symbol form has no lengths to describe, so the
        // code-length code has no items to encode and goes out as the single symbol 0.
        EXPECT_EQ(block.code_length.single_symbol, 0);
        EXPECT_TRUE(block.litlen.single_symbol.has_value());
    }
    // A block without matches still carries a distance code in its header, here the single symbol
    // 0.
    EXPECT_EQ(blocks[0].distance.single_symbol, 0);

    // All 256 bytes once: every literal/length length is 8, so the
    // code-length code has the one symbol 10.
    Bytes all_bytes(256);
    std::iota(all_bytes.begin(), all_bytes.end(), std::uint8_t{0});
    // Cleared so that the count below covers this stream alone.
    blocks.clear();
    EXPECT_EQ(reference_lzh_decode(lzh_encode(all_bytes), 256, &blocks), all_bytes);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].code_length.single_symbol, 10);
    std::vector<std::uint8_t> all_eight(kLitLenSymbols, 0);
    std::fill_n(all_eight.begin(), 256, std::uint8_t{8});
    EXPECT_EQ(blocks[0].litlen.lengths, all_eight);
}

// A block header made by hand: literal/length count 3, then the code-length
// symbols 3, 3 and 1 with extra bits 0000; the run carries the index past
// the count, and symbols 0 and 1 are left with the codes 0 and 1.
TEST(ReferenceLzhDecode, ReadsAHandMadeBlockHeader) {
    // The stream is put together from bit fields, so this tests the decoder on a header that the
    // encoder had no part in. A run reaching past the count is legal input that the decoder has to
    // accept.
    BitWriter out;
    out.put_bits(1, 16);  // block size
    // Code-length code: symbols 1 and 3, with the codes 0 and 1.
    write_small_code(out, std::vector<std::uint8_t>{0, 1, 0, 1}, true);
    out.put_pattern("000000011 1 1 0 0000");  // literal/length lengths 1, 1, then a run of 3
    write_single_symbol_code(out, 0, 5);      // distance code
    out.put_pattern("1");                     // the literal 1
    std::vector<LzhBlockInfo> blocks;
    EXPECT_EQ(reference_lzh_decode(out.bytes(), 1, &blocks), Bytes{1});
    ASSERT_EQ(blocks.size(), 1u);
    // The third length must come from the zero run: two items gave the lengths 1 and 1, and the
    // run begins at index 2.
    EXPECT_EQ(std::vector<std::uint8_t>(blocks[0].litlen.lengths.begin(), blocks[0].litlen.lengths.begin() + 3),
              (std::vector<std::uint8_t>{1, 1, 0}));
}

TEST(LzhEncode, SkewedLiteralsGiveSixteenBitCodes) {
    // Fibonacci counts of 20 byte values would want codes of 19 bits.
    Bytes data;
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    // Each pass appends a copies of value; exchange then stores a + b in a and the old a in b, so
    // the counts run 1, 2, 3, 5, 8 and so on. They add up to 28,655 bytes, which fits one block.
    for (std::uint8_t value = 0; value < 20; ++value) {
        data.insert(data.end(), a, value);
        b = std::exchange(a, a + b);
    }
    LzhOptions options;
    // Matching would turn the long runs of equal bytes into matches and destroy the skewed literal
    // counts.
    options.matching = false;
    std::vector<LzhBlockInfo> blocks;
    EXPECT_EQ(reference_lzh_decode(lzh_encode(data, options), data.size(), &blocks), data);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(max_length(blocks[0].litlen), 16);
}

// Lengths 1, 2, ..., 15, 16, 16: a complete code of 17 symbols.
std::vector<std::uint8_t> staircase_lengths(std::size_t symbol_count) {
    // Index 16 is written below, so symbol_count must be at least 17. Symbols from 17 on keep
    // length 0.
    std::vector<std::uint8_t> lengths(symbol_count, 0);
    for (std::uint8_t s = 0; s < 16; ++s) {
        lengths[s] = static_cast<std::uint8_t>(s + 1);
    }
    lengths[16] = 16;
    return lengths;
}

TEST(LzhEncode, ForcedLengthsAreSentAndUsedInEveryCode) {
    // Literals 0 to 15 and matches of every distance symbol up to 15
    // (distances 0 to 16,384), all of them used.
    std::vector<LzToken> tokens;
    for (std::uint8_t value : noise(20000)) {
        tokens.push_back(LzToken::lit(value % 16));
    }
    // The matches come after 20,000 literals because the farthest one reaches 16,385 bytes back.
    // Each distance is the smallest of its symbol, and the lengths 3 to 18 use the symbols 256 to
    // 271.
    for (int symbol = 0; symbol < 16; ++symbol) {
        const auto distance = static_cast<std::uint16_t>(symbol == 0 ? 0 : 1 << (symbol - 1));
        tokens.push_back(LzToken::match(static_cast<std::uint16_t>(3 + symbol), distance));
    }
    // Literal/length: lengths 1 to 8 leave 256 units of 2^-16, which the
    // literals of 13, 14, 15, 16, 9, 10, 11 and 16 bits (15 + 225 units)
    // and the sixteen 16-bit match symbols fill exactly.
    std::vector<std::uint8_t> litlen(kLitLenSymbols, 0);
    const std::uint8_t literal_lengths[16] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 9, 10, 11, 16};
    std::copy(std::begin(literal_lengths), std::end(literal_lengths), litlen.begin());
    std::fill_n(litlen.begin() + 256, 16, std::uint8_t{16});

    // Forced lengths must form complete codes or the decoder refuses the stream. In units of
    // 2^-16, the code-length code below has four lengths of 16 and two of 15, together 8 units;
    // the 13 adds 8 more, and each shorter length then doubles the sum until the 1 brings it to
    // 65,536.
    LzhOptions options;
    options.litlen_lengths = litlen;
    options.distance_lengths = staircase_lengths(kDistanceSymbols);
    // The longest codes on the zero-run symbols and on the length 1.
    options.code_length_lengths =
        std::vector<std::uint8_t>{16, 16, 16, 16, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

    // The expected bytes come from expanding the tokens directly, since there is no source text
    // here that was searched for matches.
    const Bytes expected = expand_lz_tokens(tokens);
    std::vector<LzhBlockInfo> blocks;
    EXPECT_EQ(reference_lzh_decode(lzh_encode_tokens(tokens, options), expected.size(), &blocks), expected);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].litlen.lengths, *options.litlen_lengths);
    EXPECT_EQ(blocks[0].distance.lengths, *options.distance_lengths);
    EXPECT_EQ(blocks[0].code_length.lengths, *options.code_length_lengths);
}

TEST(LzhEncode, ForcedLengthsMustCoverEveryUsedSymbol) {
    LzhOptions options;
    options.litlen_lengths = std::vector<std::uint8_t>(kLitLenSymbols, 0);
    (*options.litlen_lengths)['a'] = 1;
    (*options.litlen_lengths)['b'] = 1;
    // Two codes of length 1 are complete, and "abba" has no repeat of three bytes, so no match
    // symbol is needed. In "abc" the c has length 0 and cannot be written.
    EXPECT_NO_THROW(lzh_encode(to_bytes("abba"), options));
    EXPECT_THROW(lzh_encode(to_bytes("abc"), options), std::invalid_argument);
}

TEST(LzhEncode, MatchesReachExactlyTheWindowBack) {
    LzMatchLimits limits;
    limits.max_back = kLzhWindowSize;
    // The second copy of the noise can be matched only at a distance of one period. At exactly the
    // window size that is still in reach; one byte more puts it out of reach.
    for (std::size_t period : {kLzhWindowSize, kLzhWindowSize + 1}) {
        const Bytes half = noise(period, 5);
        const Bytes data = concat(half, half);
        std::uint16_t farthest = 0;
        for (const LzToken& token : find_lz_tokens(data, limits)) {
            // Literals count as 0, so the maximum is taken over the matches alone.
            farthest = std::max(farthest, token.is_match() ? token.distance : std::uint16_t{0});
        }
        const Bytes encoded = lzh_encode(data);
        EXPECT_EQ(reference_lzh_decode(encoded, data.size()), data) << period;
        if (period == kLzhWindowSize) {
            // The distance is stored as bytes back minus one, so a match a full window back has
            // the distance kLzhWindowSize - 1.
            EXPECT_EQ(farthest, kLzhWindowSize - 1);
            // Noise hardly compresses, so the first copy takes about half of the total size and
            // the matched second copy adds little.
            EXPECT_LT(encoded.size(), data.size() * 6 / 10);
        } else {
            EXPECT_LT(farthest, kLzhWindowSize);
            EXPECT_GT(encoded.size(), data.size() * 9 / 10) << "the repeat lies beyond the window";
        }
    }
}

TEST(LzhEncode, BlocksOfAtMost65536SymbolsStoreThatSizeAsZero) {
    const Bytes data = noise(70000);
    LzhOptions options;
    // Without matches each byte is one symbol, so the block borders can be computed: 65,536
    // symbols and then the other 4,464.
    options.matching = false;
    std::vector<LzhBlockInfo> blocks;
    const Bytes encoded = lzh_encode(data, options);
    EXPECT_EQ(reference_lzh_decode(encoded, data.size(), &blocks), data);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size, 65536u);
    EXPECT_EQ(blocks[1].size, 70000u - 65536u);
    // The stream opens with the 16-bit block size. 65,536 does not fit in 16 bits and is stored as
    // 0.
    EXPECT_EQ(encoded[0], 0x00);
    EXPECT_EQ(encoded[1], 0x00);
}

TEST(LzhEncode, RoundTripsForEveryBlockSizeAndMatching) {
    struct Input {
        const char* name;
        Bytes data;
    };
    Bytes all_bytes(256);
    std::iota(all_bytes.begin(), all_bytes.end(), std::uint8_t{0});
    const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"text", text_like(50000)},
        {"noise", noise(8000)},
        {"zeros", Bytes(70000, 0)},
        {"all bytes", all_bytes},
    };
    struct Variant {
        std::size_t block_size;
        bool matching;
    };
    // Blocks of 1 and 2 symbols stress the one-symbol form and very small codes, and put a new
    // header between almost all items while the history must carry on across blocks.
    const std::vector<Variant> variants = {{65536, true}, {1, true}, {2, true}, {1000, true}, {65536, false}};
    for (const Input& input : inputs) {
        for (const Variant& variant : variants) {
            LzhOptions options;
            options.block_size = variant.block_size;
            options.matching = variant.matching;
            const Bytes encoded = lzh_encode(input.data, options);
            EXPECT_EQ(reference_lzh_decode(encoded, input.data.size()), input.data)
                << input.name << ", block size " << variant.block_size << ", matching " << variant.matching;
        }
    }
    // Empty input gives no block header at all, because a block of size 0 cannot be expressed: a
    // stored 0 means 65,536.
    EXPECT_TRUE(lzh_encode(Bytes{}).empty());
    EXPECT_LT(lzh_encode(text_like(150000)).size(), 150000u / 4);
    EXPECT_LT(lzh_encode(Bytes(100000, 0)).size(), 100u);
}

}  // namespace
}  // namespace ovk_test
