// The decoder of methods 1 to 3 on hand-made blocks: block sizes, the window
// going out when full, matches near and across the window's end, data that
// refers to history the window does not hold, and what the sink has had when
// a block header or the sink itself fails.
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "decode/decoders.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::concat;
using decode_test::counting;
using decode_test::DecodeTest;
using decode_test::Decoder;
using decode_test::EntryInput;
using decode_test::RecordingSink;
using decode_test::repeated;
using decode_test::SourceKind;
using ovk_test::BitWriter;

using Methods1To3Test = DecodeTest;

// A block whose literal/length code is the one symbol `literal`: its
// block_size symbols are that byte, decoded from no bits at all.
void put_single_literal_block(BitWriter& out, uint16_t block_size, uint8_t literal) {
    out.put_bits(block_size, 16);
    ovk_test::write_single_symbol_code(out, 0, 5);  // code-length code, not used
    ovk_test::write_single_symbol_code(out, literal, 9);
    ovk_test::write_single_symbol_code(out, 0, 5);
}

// Complete code lengths over the given symbols: with 2^(k-1) < m <= 2^k
// symbols, the first 2^k - m get k - 1 bits and the others k.
std::vector<uint8_t> flat_lengths(const std::vector<unsigned>& symbols, std::size_t symbol_count) {
    std::vector<uint8_t> lengths(symbol_count, 0);
    const std::size_t m = symbols.size();
    int k = 0;
    while ((std::size_t{1} << k) < m) {
        ++k;
    }
    const std::size_t shorter = (std::size_t{1} << k) - m;
    for (std::size_t i = 0; i < m; ++i) {
        lengths[symbols[i]] = static_cast<uint8_t>(i < shorter ? k - 1 : k);
    }
    return lengths;
}

struct BlockCodes {
    std::vector<uint8_t> litlen_lengths;
    std::vector<uint16_t> litlen_codes;
    std::vector<uint8_t> distance_lengths;  // empty: the one-symbol form
    std::vector<uint16_t> distance_codes;
};

// A block header with flat codes over the given literal/length symbols (at
// least two) and distance symbols (one gives the one-symbol form).
BlockCodes put_block_header(BitWriter& out, uint16_t block_size,
                            const std::vector<unsigned>& litlen,
                            const std::vector<unsigned>& distance) {
    out.put_bits(block_size, 16);
    std::vector<unsigned> every_code_length_symbol(19);
    std::iota(every_code_length_symbol.begin(), every_code_length_symbol.end(), 0u);
    const auto code_length_lengths = flat_lengths(every_code_length_symbol, 19);
    ovk_test::write_small_code(out, code_length_lengths, true);

    BlockCodes codes;
    codes.litlen_lengths = flat_lengths(litlen, 510);
    codes.litlen_codes = ovk_test::canonical_codes(codes.litlen_lengths);
    ovk_test::write_litlen_lengths(out, codes.litlen_lengths, code_length_lengths);
    if (distance.size() == 1) {
        ovk_test::write_single_symbol_code(out, static_cast<uint16_t>(distance[0]), 5);
    } else {
        codes.distance_lengths = flat_lengths(distance, 17);
        codes.distance_codes = ovk_test::canonical_codes(codes.distance_lengths);
        ovk_test::write_small_code(out, codes.distance_lengths, false);
    }
    return codes;
}

void put_literal(BitWriter& out, const BlockCodes& codes, uint8_t byte) {
    out.put_bits(codes.litlen_codes[byte], codes.litlen_lengths[byte]);
}

void put_match(BitWriter& out, const BlockCodes& codes, unsigned length, uint16_t distance) {
    const unsigned symbol = length + 253;
    out.put_bits(codes.litlen_codes[symbol], codes.litlen_lengths[symbol]);
    const ovk_test::DistanceCode d = ovk_test::distance_code(distance);
    if (!codes.distance_lengths.empty()) {
        out.put_bits(codes.distance_codes[d.symbol], codes.distance_lengths[d.symbol]);
    }
    out.put_bits(d.extra, d.extra_bits);
}

TEST_F(Methods1To3Test, TenByteExampleGivesFiveLettersA) {
    const Bytes data = {0x00, 0x02, 0x20, 0x04, 0x30, 0x20, 0xB6, 0x55, 0xC0, 0x04};
    const auto result = decode(expand_methods_1_to_3, data, 5);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, Bytes(5, 0x41));
    EXPECT_EQ(result.compressed_left, 0);
    EXPECT_EQ(result.taken, 10);
    EXPECT_EQ(result.ticks, 1);

    // 78 bits are consumed, and the window keeps 16 more: with bytes to
    // spare, exactly 12 are taken.
    const auto surplus = decode(expand_methods_1_to_3, concat({data, repeated(4, 0xFF)}), 5);
    EXPECT_EQ(surplus.status, Status::ok);
    EXPECT_EQ(surplus.output, Bytes(5, 0x41));
    EXPECT_EQ(surplus.taken, 12);
    EXPECT_EQ(surplus.compressed_left, 2);
}

// Both LZ decoders: an empty entry reads no block header or item, but the
// bit input still takes its first two bytes, and the indicator turns once.
TEST_F(Methods1To3Test, EmptyEntryOfEitherDecoderOnlyStartsTheBitInput) {
    for (Decoder decoder : {expand_methods_1_to_3, expand_method_4}) {
        const auto result = decode(decoder, {0xFF, 0xFF, 0xFF, 0xFF}, 0);
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_TRUE(result.output.empty());
        EXPECT_EQ(result.taken, 2);
        EXPECT_EQ(result.compressed_left, 2);
        EXPECT_EQ(result.ticks, 1);
    }
}

// Zero bits describe a block of 65,536 literals 0 that take no bits, so
// an entry whose data runs out decodes on as zeros.
TEST_F(Methods1To3Test, EntryWithoutDataDecodesAsZeros) {
    const auto result = decode(expand_methods_1_to_3, {}, 70000);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, Bytes(70000, 0));
    EXPECT_EQ(result.taken, 0);
}

// Block sizes count symbols (0 meaning 65,536), and the window goes out
// whole each time it fills, after a tick.
TEST_F(Methods1To3Test, BlockSizesAndFullWindows) {
    struct Block {
        uint16_t size;
        uint8_t literal;
    };
    struct Case {
        std::vector<Block> blocks;
        Bytes expected;
        int ticks;
    };
    const Case cases[] = {
        {{{26623, 'x'}}, repeated(26623, 'x'), 1},
        {{{26624, 'x'}}, repeated(26624, 'x'), 2},
        // Size 1: the symbol after it reads a new header.
        {{{26624, 'x'}, {1, 'y'}, {0, 'z'}}, concat({repeated(26624, 'x'), {'y', 'z'}}), 2},
        {{{0, 'x'}, {1, 'y'}}, concat({repeated(65536, 'x'), {'y'}}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.size());
        BitWriter out;
        for (const Block& block : c.blocks) {
            put_single_literal_block(out, block.size, block.literal);
        }
        const auto result =
            decode(expand_methods_1_to_3, out.bytes(), static_cast<uint32_t>(c.expected.size()));
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_EQ(result.ticks, c.ticks);
        EXPECT_EQ(result.compressed_left, 0);
    }
}

// 26,500 bytes x, then the bytes 0 to 99 at 26,500: a match of 100 copies
// them again from 26,600 on, across the end of the window (24 before the
// flush, 76 after); a match of 10 at position 76 then reaches back across
// the start of the buffer to 26,620 and wraps its source to 0.
TEST_F(Methods1To3Test, MatchesAcrossTheWindowEnd) {
    BitWriter out;
    put_single_literal_block(out, 26500, 'x');
    std::vector<unsigned> litlen(100);
    std::iota(litlen.begin(), litlen.end(), 0u);
    litlen.push_back(10 + 253);
    litlen.push_back(100 + 253);
    const BlockCodes codes = put_block_header(out, 102, litlen, {7});  // distances 64-127
    for (unsigned byte = 0; byte < 100; ++byte) {
        put_literal(out, codes, static_cast<uint8_t>(byte));
    }
    put_match(out, codes, 100, 99);
    put_match(out, codes, 10, 79);

    const Bytes expected =
        concat({repeated(26500, 'x'), counting(100), counting(100), counting(10, 20)});
    const auto result =
        decode(expand_methods_1_to_3, out.bytes(), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.ticks, 2);
}

TEST_F(Methods1To3Test, LastMatchIsEmittedWholePastTheSize) {
    BitWriter out;
    const BlockCodes codes = put_block_header(out, 2, {'q', 256 + 253}, {0});
    put_literal(out, codes, 'q');
    put_match(out, codes, 256, 0);
    const auto result = decode(expand_methods_1_to_3, out.bytes(), 2);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, repeated(257, 'q'));
}

// A distance of 26,624 or more reaches past the history the window holds:
// its match gives zeros, and decoding goes on. 26,623 is the farthest a
// match can reach in the window, here to its cleared part.
TEST_F(Methods1To3Test, DistancesBeyondTheWindowGiveZeros) {
    BitWriter out;
    const BlockCodes codes = put_block_header(out, 5, {'a', 'b', 3 + 253}, {15, 16});
    put_literal(out, codes, 'a');
    put_match(out, codes, 3, 26624);
    put_match(out, codes, 3, 65535);
    put_match(out, codes, 3, 26623);
    put_literal(out, codes, 'b');
    const auto result = decode(expand_methods_1_to_3, out.bytes(), 11);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, concat({{'a'}, Bytes(9, 0), {'b'}}));
}

// A match that reaches back before the entry's first byte copies zeros, not
// what the memory of the window held before.
TEST_F(Methods1To3Test, HistoryBeforeTheEntryIsZeros) {
    BitWriter out;
    const BlockCodes codes = put_block_header(out, 3, {'a', 5 + 253}, {4, 15});
    put_literal(out, codes, 'a');
    put_match(out, codes, 5, 10);     // from the window's far end
    put_match(out, codes, 5, 26000);  // from near its start
    const auto result = decode(expand_methods_1_to_3, out.bytes(), 11);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, concat({{'a'}, Bytes(10, 0)}));
}

// The decoder stops at the block header: what the sink has had by then are
// the progress tick of the entry's start and the full halves of the window,
// and nothing of the half being filled.
TEST_F(Methods1To3Test, UnusableCodeInABlockHeaderStopsTheDecoder) {
    for (const uint16_t before : {uint16_t{0}, uint16_t{26630}}) {
        SCOPED_TRACE(before);
        BitWriter out;
        if (before != 0) {
            put_single_literal_block(out, before, 'x');
        }
        out.put_bits(1, 16);
        out.put_pattern("00100  010 010 010  00  010");  // code-length symbols 0-3, two bits each
        out.put_pattern("000000011  11 11 11");          // three literal codes of one bit
        const auto result = decode(expand_methods_1_to_3, out.bytes(), before + 1u);
        EXPECT_EQ(result.status, Status::bad_huffman_code);
        EXPECT_EQ(result.log, before == 0 ? "t" : "ttw");
        EXPECT_EQ(result.output, repeated(before == 0 ? 0 : 26624, 'x'));
    }
}

// A block the sink refuses stops either decoder with the sink's failure,
// whether it is a full half of the window or the rest at the end: nothing
// reaches the sink after it, not even a tick. The entry is two full halves
// and a rest, so the sink sees a tick at the start, a tick and a block for
// each half, and the rest.
TEST_F(Methods1To3Test, RefusedBlockStopsEitherDecoder) {
    std::mt19937 random(5);
    Bytes data(2 * 26624 + 3000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = i >= 400 && random() % 4 != 0 ? data[i - 1 - random() % 400]
                                                : static_cast<uint8_t>('a' + random() % 8);
    }
    struct Case {
        int failing_write;
        const char* log;
    };
    const Case cases[] = {{0, "ttf"}, {1, "ttwtf"}, {2, "ttwtwf"}, {-1, "ttwtww"}};
    for (Decoder decoder : {expand_methods_1_to_3, expand_method_4}) {
        const Bytes compressed = decoder == expand_method_4 ? ovk_test::method4_encode(data)
                                                            : ovk_test::lzh_encode(data);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.log);
            EntryInput input(SourceKind::memory, compressed);
            RecordingSink sink(c.failing_write);
            const auto result = decode_entry(
                decoder, input, static_cast<uint32_t>(compressed.size()), data.size(), sink);
            const bool refused = c.failing_write >= 0;
            EXPECT_EQ(result.status, refused ? Status::write_error : Status::ok);
            EXPECT_EQ(result.log, c.log);
            // The blocks before the refused one, whole.
            const std::size_t kept =
                refused ? 26624u * static_cast<std::size_t>(c.failing_write) : data.size();
            EXPECT_TRUE(result.output == decode_test::first_bytes(data, kept));
        }
    }
}

// Encoded data with many matches of every reach, in blocks large and small:
// every way of copying gives the bytes of the original.
TEST_F(Methods1To3Test, EncodedDataDecodesToTheOriginal) {
    std::mt19937 random(99);
    Bytes data;
    while (data.size() < 90000) {
        if (data.size() > 300 && random() % 3 != 0) {
            const std::size_t back = 1 + random() % std::min<std::size_t>(data.size(), 30000);
            const std::size_t length = 3 + random() % 300;
            for (std::size_t i = 0; i < length; ++i) {
                data.push_back(data[data.size() - back]);
            }
        } else {
            data.push_back(static_cast<uint8_t>('a' + random() % 20));
        }
    }
    for (std::size_t block_size : {std::size_t{65536}, std::size_t{777}}) {
        SCOPED_TRACE(block_size);
        ovk_test::LzhOptions options;
        options.block_size = block_size;
        const auto result = decode(expand_methods_1_to_3, ovk_test::lzh_encode(data, options),
                                   static_cast<uint32_t>(data.size()));
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_TRUE(result.output == data);
        EXPECT_EQ(result.compressed_left, 0);
    }
}

}  // namespace
