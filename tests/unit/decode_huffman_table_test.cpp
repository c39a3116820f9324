// Building lookup tables and trees from code lengths, refusing unusable
// codes, and decoding symbols with the result.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.h"
#include "decode/huffman_table.h"
#include "decode_fixture.h"
#include "fatal_exit.h"
#include "lzh_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::DecodeTest;

using HuffmanTableTest = DecodeTest;

using Lengths = std::vector<uint8_t>;

void build_small(const Lengths& lengths) {
    build_decode_table(static_cast<int>(lengths.size()), lengths.data(), small_table_bits,
                       decode_tables.small_lookup, small_table_entries);
}

// Every entry of [from, to) of the table holds value.
void expect_run(const uint16_t* table, unsigned from, unsigned to, unsigned value) {
    for (unsigned i = from; i < to; ++i) {
        ASSERT_EQ(table[i], value) << "entry " << i;
    }
}

void poison_tables() {
    std::fill(std::begin(decode_tables.small_lookup), std::end(decode_tables.small_lookup), 0xBEEF);
    std::fill(std::begin(decode_tables.litlen_lookup), std::end(decode_tables.litlen_lookup),
              0xBEEF);
    std::fill(std::begin(decode_tables.child_one), std::end(decode_tables.child_one), 0xBEEF);
    std::fill(std::begin(decode_tables.child_zero), std::end(decode_tables.child_zero), 0xBEEF);
}

TEST_F(HuffmanTableTest, TwoOneBitCodesSplitTheTable) {
    poison_tables();
    build_small({1, 1});
    expect_run(decode_tables.small_lookup, 0, 128, 0);
    expect_run(decode_tables.small_lookup, 128, 256, 1);
}

TEST_F(HuffmanTableTest, TenSymbolCodeHangsItsNineBitCodesFromNodeTen) {
    poison_tables();
    build_small({1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
    const uint16_t* table = decode_tables.small_lookup;
    expect_run(table, 0, 128, 0);
    expect_run(table, 128, 192, 1);
    expect_run(table, 192, 224, 2);
    expect_run(table, 224, 240, 3);
    expect_run(table, 240, 248, 4);
    expect_run(table, 248, 252, 5);
    expect_run(table, 252, 254, 6);
    expect_run(table, 254, 255, 7);
    EXPECT_EQ(table[255], 10);
    EXPECT_EQ(decode_tables.child_zero[10], 8);
    EXPECT_EQ(decode_tables.child_one[10], 9);
    EXPECT_EQ(decode_tables.child_zero[11], 0xBEEF);  // no other node
}

TEST_F(HuffmanTableTest, NineBitLiteralLengthCodeNeedsNoNode) {
    poison_tables();
    Lengths lengths(litlen_symbol_count, 9);
    lengths[0] = lengths[1] = 8;
    build_decode_table(litlen_symbol_count, lengths.data(), litlen_table_bits,
                       decode_tables.litlen_lookup, litlen_table_entries);
    expect_run(decode_tables.litlen_lookup, 0, 16, 0);
    expect_run(decode_tables.litlen_lookup, 16, 32, 1);
    for (unsigned s = 2; s < litlen_symbol_count; ++s) {
        expect_run(decode_tables.litlen_lookup, 32 + (s - 2) * 8, 32 + (s - 1) * 8, s);
    }
    EXPECT_EQ(decode_tables.child_one[litlen_symbol_count], 0xBEEF);
}

TEST_F(HuffmanTableTest, RefusesCodesThatAreNotComplete) {
    const std::vector<Lengths> refused = {
        {1, 2, 0},                 // weights 49,152: not a multiple of 65,536
        {1, 1, 1},                 // 98,304
        {1, 1, 1, 1},              // 131,072: third code would run past the table
        {2, 2, 2, 2, 1, 1},        // 131,072 with every run inside the table
        {1, 1, 1, 1, 1, 1, 1, 1},  // 262,144
        {1, 1, 17},                // a length above 16 beside a complete code
        {1, 2, 3, 20, 3},
    };
    for (const Lengths& lengths : refused) {
        EXPECT_FATAL(build_small(lengths), "^\nBad Huffman code\n$");
    }
}

// An unused distance code may be sent with every length 0: it decodes to
// symbol 0 from no bits, whatever the table held before.
TEST_F(HuffmanTableTest, CodeWithoutSymbolsDecodesSymbolZeroFromNoBits) {
    poison_tables();
    std::fill_n(decode_tables.small_lengths, distance_symbol_count, 0);
    build_decode_table(distance_symbol_count, decode_tables.small_lengths, small_table_bits,
                       decode_tables.small_lookup, small_table_entries);
    expect_run(decode_tables.small_lookup, 0, small_table_entries, 0);

    feed({0xFF, 0x80, 0x12}, 3);
    start_bit_input();
    EXPECT_EQ(decode_symbol(distance_symbol_count, small_table_bits, decode_tables.small_lookup,
                            decode_tables.small_lengths),
              0u);
    EXPECT_EQ(bit_input.bit_window, 0xFF80);
}

class HuffmanRoundTripTest : public DecodeTest {
protected:
    // Writes the canonical code of every symbol in turn, then decodes them
    // back through the table and trees: each must come out as itself and
    // consume exactly its own bits, the long ones included.
    void expect_round_trip(std::span<const uint8_t> lengths, int table_bits, uint16_t* table,
                           uint8_t* length_array) {
        poison_tables();
        std::copy(lengths.begin(), lengths.end(), length_array);
        build_decode_table(static_cast<int>(lengths.size()), length_array, table_bits, table,
                           1 << table_bits);

        const std::vector<uint16_t> codes = ovk_test::canonical_codes(lengths);
        ovk_test::BitWriter bits;
        std::vector<unsigned> order;
        for (unsigned s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != 0) {
                bits.put_bits(codes[s], lengths[s]);
                order.push_back(s);
            }
        }
        bits.put_bits(0xA5, 8);
        feed(bits.bytes(), static_cast<uint32_t>(bits.bytes().size()));
        start_bit_input();
        for (unsigned s : order) {
            ASSERT_EQ(decode_symbol(static_cast<unsigned>(lengths.size()), table_bits, table,
                                    length_array),
                      s);
        }
        EXPECT_EQ(take_bits(8), 0xA5);
    }
};

TEST_F(HuffmanRoundTripTest, SmallCodesUpToSixteenBits) {
    // Lengths 1 to 15 and two of 16: eight tree levels below the table.
    Lengths lengths(distance_symbol_count);
    for (int s = 0; s < 15; ++s) {
        lengths[static_cast<std::size_t>(s)] = static_cast<uint8_t>(s + 1);
    }
    lengths[15] = lengths[16] = 16;
    expect_round_trip(lengths, small_table_bits, decode_tables.small_lookup,
                      decode_tables.small_lengths);
    // The same lengths, reversed among the 19 symbols of the code-length code.
    Lengths reversed(code_length_symbol_count, 0);
    std::copy(lengths.rbegin(), lengths.rend(), reversed.begin() + 2);
    expect_round_trip(reversed, small_table_bits, decode_tables.small_lookup,
                      decode_tables.small_lengths);
}

TEST_F(HuffmanRoundTripTest, LiteralLengthCodeWithManyLongCodes) {
    std::vector<uint32_t> frequencies(litlen_symbol_count);
    for (std::size_t s = 0; s < frequencies.size(); ++s) {
        frequencies[s] = 1 + (1u << 24) / static_cast<uint32_t>((s + 1) * (s + 1));
    }
    const Lengths lengths = ovk_test::limited_code_lengths(frequencies, max_code_length);
    ASSERT_EQ(*std::max_element(lengths.begin(), lengths.end()), max_code_length);
    ASSERT_GT(std::count_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l > 12; }), 100);
    expect_round_trip(lengths, litlen_table_bits, decode_tables.litlen_lookup,
                      decode_tables.litlen_lengths);
}

}  // namespace
