// Building decoding tables from code lengths, refusing unusable codes, and
// decoding symbols with the result: the short codes straight from the main
// table, the long ones through subtables, each consuming its own bits.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.h"
#include "decode/prefix_table.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"

namespace {

using Lengths = std::vector<uint8_t>;

// The symbol an entry of a code-length or literal/length table stands for.
unsigned symbol_of(uint32_t entry, const SymbolMeanings& meanings) {
    if (&meanings == &litlen_meanings && (entry & entry_literal) == 0) {
        return entry_value(entry) + 253;
    }
    return entry_value(entry);
}

class PrefixTableTest : public testing::Test {
protected:
    std::vector<uint32_t> table = std::vector<uint32_t>(litlen_table_size, 0xBEEFBEEF);

    Status build(const Lengths& lengths, const SymbolMeanings& meanings, int table_bits) {
        Lengths padded = lengths;
        padded.resize(static_cast<std::size_t>(meanings.symbol_count), 0);
        return build_prefix_table(meanings, padded.data(), table_bits, table.data());
    }

    // Writes the canonical code of every symbol in turn (or those of
    // `order`), then decodes them back through the table: each must come
    // out as itself and consume exactly its own bits.
    void expect_round_trip(const Lengths& lengths, const SymbolMeanings& meanings, int table_bits,
                           std::vector<unsigned> order = {}) {
        ASSERT_EQ(build(lengths, meanings, table_bits), Status::ok);
        const std::vector<uint16_t> codes = ovk_test::canonical_codes(lengths);
        if (order.empty()) {
            for (unsigned s = 0; s < lengths.size(); ++s) {
                if (lengths[s] != 0) {
                    order.push_back(s);
                }
            }
        }
        ovk_test::BitWriter bits;
        for (unsigned s : order) {
            bits.put_bits(codes[s], lengths[s]);
        }
        bits.put_bits(0xA5, 8);
        const auto size = static_cast<uint32_t>(bits.bytes().size());
        ByteSource source = ByteSource::over_memory(bits.bytes().data(), size, 0);
        BitReader reader;
        start_bit_reader(reader, source, size);
        for (unsigned s : order) {
            ASSERT_EQ(symbol_of(decode_entry(reader, table.data(), table_bits), meanings), s);
        }
        EXPECT_EQ(take_bits(reader, 8), 0xA5u) << "bits consumed are off";
    }
};

TEST_F(PrefixTableTest, ShortAndLongCodesDecodeToThemselves) {
    struct Case {
        Lengths lengths;
        const SymbolMeanings* meanings;
        int table_bits;
    };
    // Lengths 1 to 15 and two of 16: eight bits below the table.
    Lengths deep(17);
    for (int s = 0; s < 15; ++s) {
        deep[static_cast<std::size_t>(s)] = static_cast<uint8_t>(s + 1);
    }
    deep[15] = deep[16] = 16;
    Lengths reversed(code_length_symbol_count, 0);
    std::copy(deep.rbegin(), deep.rend(), reversed.begin() + 2);
    // Eight of 8 bits and 502 of 9: every code just past an 8-bit table,
    // just inside an 11-bit one.
    Lengths nine_bits(litlen_symbol_count, 9);
    nine_bits[0] = nine_bits[1] = 8;
    const Case cases[] = {
        {{1, 1}, &code_length_meanings, small_table_bits},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, &code_length_meanings, small_table_bits},
        {deep, &code_length_meanings, small_table_bits},
        {reversed, &code_length_meanings, small_table_bits},
        {nine_bits, &litlen_meanings, litlen_table_bits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lengths));
        expect_round_trip(c.lengths, *c.meanings, c.table_bits);
    }
}

TEST_F(PrefixTableTest, LiteralLengthCodeWithManyLongCodes) {
    std::vector<uint32_t> frequencies(litlen_symbol_count);
    for (std::size_t s = 0; s < frequencies.size(); ++s) {
        frequencies[s] = 1 + (1u << 24) / static_cast<uint32_t>((s + 1) * (s + 1));
    }
    const Lengths lengths = ovk_test::limited_code_lengths(frequencies, max_code_length);
    ASSERT_EQ(*std::max_element(lengths.begin(), lengths.end()), max_code_length);
    ASSERT_GT(std::count_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l > 12; }), 100);
    // Forwards, then backwards, so that subtables are met in both orders.
    expect_round_trip(lengths, litlen_meanings, litlen_table_bits);
    std::vector<unsigned> backwards;
    for (unsigned s = litlen_symbol_count; s-- > 0;) {
        backwards.push_back(s);
    }
    expect_round_trip(lengths, litlen_meanings, litlen_table_bits, backwards);
}

TEST_F(PrefixTableTest, RefusesCodesThatAreNotComplete) {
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
        EXPECT_EQ(build(lengths, code_length_meanings, small_table_bits), Status::bad_huffman_code)
            << testing::PrintToString(lengths);
    }
}

// An unused distance code may be sent with every length 0: it decodes to
// symbol 0 from no bits, whatever the table held before.
TEST_F(PrefixTableTest, CodeWithoutSymbolsDecodesSymbolZeroFromNoBits) {
    ASSERT_EQ(build(Lengths(distance_symbol_count, 0), distance_meanings, small_table_bits),
              Status::ok);
    const unsigned char data[] = {0xFF, 0x80, 0x12};
    ByteSource source = ByteSource::over_memory(data, sizeof data, 0);
    BitReader reader;
    start_bit_reader(reader, source, sizeof data);
    const uint32_t entry = decode_entry(reader, table.data(), small_table_bits);
    EXPECT_EQ(entry_value(entry), 0u);
    EXPECT_EQ(entry_extra_bits(entry), 0u);
    EXPECT_EQ(take_bits(reader, 16), 0xFF80u);
}

}  // namespace
