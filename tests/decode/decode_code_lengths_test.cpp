// Reading the code descriptions of a block header: length fields, zero runs,
// one-symbol codes, and descriptions that mention symbols a code lacks.
//
// Every stream is written bit by bit and ends in the marker byte A5, which
// must be the next thing read: so each case also checks that the reader
// consumed exactly the bits of the description.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "decode/code_lengths.h"
#include "decode_fixture.h"

namespace {

using decode_test::DecodeTest;

using Lengths = std::vector<uint8_t>;

constexpr const char* marker = "1010 0101";

class CodeLengthsTest : public DecodeTest {
protected:
    ovk_test::BitWriter fed;
    ByteSource source = ByteSource::over_memory(nullptr, 0, 0);

    // Starts the decoder state's bit reader on pattern and the marker.
    void feed_bits(const std::string& pattern) {
        fed = ovk_test::BitWriter();
        fed.put_pattern(pattern);
        fed.put_pattern(marker);
        const auto size = static_cast<uint32_t>(fed.bytes().size());
        source = ByteSource::over_memory(fed.bytes().data(), size, 0);
        start_bit_reader(state.input, source, size);
    }

    void expect_marker_next() {
        EXPECT_EQ(take_bits(state.input, 8), 0xA5u) << "bits consumed are off";
    }

    // Reads a small code of symbol_count (17 or 19) symbols into its table.
    Status read_small(int symbol_count, int run_index) {
        if (symbol_count == code_length_symbol_count) {
            return read_small_code(state, code_length_meanings, run_index, state.code_length_table);
        }
        return read_small_code(state, distance_meanings, run_index, state.distance_table);
    }

    Lengths small_lengths(int count) const {
        return Lengths(state.small_lengths, state.small_lengths + count);
    }
};

// The given lengths, then zeros up to count entries.
Lengths padded(Lengths lengths, std::size_t count) {
    lengths.resize(count, 0);
    return lengths;
}

// n length fields of 0.
std::string zero_fields(int n) {
    std::string bits;
    for (int i = 0; i < n; ++i) {
        bits += " 000";
    }
    return bits;
}

// The symbol an entry stands for, in a table of symbol_count symbols.
unsigned symbol_of(uint32_t entry, int symbol_count) {
    if (symbol_count == litlen_symbol_count && (entry & entry_literal) == 0) {
        return entry_value(entry) + 253;
    }
    if (symbol_count == distance_symbol_count && entry_value(entry) != 0) {
        return entry_extra_bits(entry) + 1;
    }
    return entry_value(entry);
}

void expect_table(const uint32_t* table, int symbol_count, std::vector<unsigned> runs) {
    // runs: symbol of each equal share of the main table, in order.
    const int entries = symbol_count == litlen_symbol_count ? 1 << litlen_table_bits
                                                            : 1 << small_table_bits;
    const int share = entries / static_cast<int>(runs.size());
    for (int i = 0; i < entries; ++i) {
        ASSERT_EQ(symbol_of(table[i], symbol_count), runs[static_cast<std::size_t>(i / share)])
            << "entry " << i;
    }
}

TEST_F(CodeLengthsTest, LengthFieldsOfThreeBitsAndLonger) {
    // 011 is 3 in three bits; 1110, 11110 and 111110 are 7, 8 and 9.
    feed_bits("01010  001 010 011 100 101 110 1110 11110 111110 111110");
    ASSERT_EQ(read_small(distance_symbol_count, -1), Status::ok);
    EXPECT_EQ(small_lengths(distance_symbol_count),
              padded({1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, distance_symbol_count));
    expect_marker_next();
    // The two 9-bit codes hang from the last entry, in a subtable.
    EXPECT_NE(state.distance_table[255] & entry_subtable, 0u);
}

TEST_F(CodeLengthsTest, ZeroRunFollowsTheThirdFieldOfTheCodeLengthCodeOnly) {
    struct Case {
        int symbol_count;
        int run_index;
        const char* bits;
        Lengths lengths;
    };
    const Case cases[] = {
        // Two zeros after the third field, then symbol 5. The count bounds
        // the symbol index, run included: 6 here, for four fields.
        {19, 3, "00110  000 000 001  10  001", {0, 0, 1, 0, 0, 1}},
        // So a count of 4 ends after a run of 2, with only three fields read.
        {19, 3, "00100  001 001 000  10", {1, 1}},
        // With exactly three fields the run is still read.
        {19, 3, "00011  001 001 000  11", {1, 1}},
        // With fewer, it is not.
        {19, 3, "00010  001 001", {1, 1}},
        {19, 3, "00001  000", {}},
        // The distance code has no run.
        {17, -1, "00011  001 001 000", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        std::fill(std::begin(state.small_lengths), std::end(state.small_lengths), 9);
        feed_bits(c.bits);
        ASSERT_EQ(read_small(c.symbol_count, c.run_index), Status::ok);
        EXPECT_EQ(small_lengths(c.symbol_count),
                  padded(c.lengths, static_cast<std::size_t>(c.symbol_count)));
        expect_marker_next();
    }
    feed_bits("00110  000 000 001  10  001");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    expect_table(state.code_length_table, code_length_symbol_count, {2, 5});
}

TEST_F(CodeLengthsTest, OneSymbolCodesFillTheWholeTable) {
    feed_bits("00000 10010");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    expect_table(state.code_length_table, code_length_symbol_count, {18});
    expect_marker_next();

    feed_bits("00000 00101");
    ASSERT_EQ(read_small(distance_symbol_count, -1), Status::ok);
    expect_table(state.distance_table, distance_symbol_count, {5});
    expect_marker_next();

    feed_bits("000000000 111111101");
    ASSERT_EQ(read_litlen_code(state), Status::ok);
    expect_table(state.litlen_table, litlen_symbol_count, {509});
    // Every entry decodes it from no bits.
    EXPECT_EQ(entry_length(state.litlen_table[0]), 0u);
    expect_marker_next();
}

// The code-length code of the literal/length tests: symbols 0 to 3 with the
// two-bit codes 00, 01, 10 and 11.
constexpr const char* two_bit_code_length_code = "00100  010 010 010  00  010 ";

TEST_F(CodeLengthsTest, ZeroRunsOfTheLiteralLengthCode) {
    // 01 1111: 18 zeros; 11: length 1; 10 000000000: 20 zeros; 11: length 1.
    feed_bits(std::string(two_bit_code_length_code) + "000101000  01 1111  11  10 000000000  11");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    ASSERT_EQ(read_litlen_code(state), Status::ok);
    Lengths expected(litlen_symbol_count, 0);
    expected[18] = expected[39] = 1;
    EXPECT_EQ(Lengths(std::begin(state.litlen_lengths), std::end(state.litlen_lengths)), expected);
    expect_table(state.litlen_table, litlen_symbol_count, {18, 39});
    expect_marker_next();
}

TEST_F(CodeLengthsTest, RunMayCarryPastTheCount) {
    // Count 3: lengths 1, 1, then a run of 3 zeros that ends at index 5.
    feed_bits(std::string(two_bit_code_length_code) + "000000011  11 11  01 0000");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    ASSERT_EQ(read_litlen_code(state), Status::ok);
    expect_table(state.litlen_table, litlen_symbol_count, {0, 1});
    expect_marker_next();
}

// Descriptions that go past the code's last symbol: their bits are read as
// usual, zeros for missing symbols are harmless, and nothing is written
// beyond the length arrays.
TEST_F(CodeLengthsTest, DescriptionsPastTheLastSymbolReadOnAndWriteNothingThere) {
    // Distance count 19: lengths 1, 1, fifteen zeros, and two surplus zero fields.
    feed_bits("10011  001 001" + zero_fields(15) + zero_fields(2));
    ASSERT_EQ(read_small(distance_symbol_count, -1), Status::ok);
    EXPECT_EQ(small_lengths(distance_symbol_count), padded({1, 1}, distance_symbol_count));
    expect_marker_next();

    // Literal/length count 511: 1, 1, 508 zeros to the last symbol, then one
    // surplus zero.
    feed_bits(std::string(two_bit_code_length_code) + "111111111  11 11  10 111101000  00");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    ASSERT_EQ(read_litlen_code(state), Status::ok);
    expect_table(state.litlen_table, litlen_symbol_count, {0, 1});
    expect_marker_next();

    // A run of 531 zeros from index 2 is cut at the last symbol.
    feed_bits(std::string(two_bit_code_length_code) + "111111111  11 11  10 111111111");
    ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
    ASSERT_EQ(read_litlen_code(state), Status::ok);
    expect_table(state.litlen_table, litlen_symbol_count, {0, 1});
    expect_marker_next();
}

TEST_F(CodeLengthsTest, RefusesDescriptionsOfMissingOrOverlongCodes) {
    struct Case {
        const char* what;
        std::string bits;
        int symbol_count;  // 0: the literal/length code after the two-bit code-length code
    };
    const std::string litlen_prefix = two_bit_code_length_code;
    const Case cases[] = {
        {"one-symbol distance code past symbol 16", "00000 10001", 17},
        {"one-symbol code-length code past symbol 18", "00000 10011", 19},
        {"one-symbol literal/length code past symbol 509", litlen_prefix + "000000000 111111110",
         0},
        {"a length for distance symbol 17", "10010  001 001" + zero_fields(15) + " 001", 17},
        {"a length for literal/length symbol 510",
         litlen_prefix + "111111111  11 11  10 111101000  11", 0},
        {"a length field of 17", "00001  111 1111111111 0", 17},
        {"a length field of 20", "00001  111 1111111111111", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed_bits(c.bits);
        if (c.symbol_count == 0) {
            ASSERT_EQ(read_small(code_length_symbol_count, 3), Status::ok);
            EXPECT_EQ(read_litlen_code(state), Status::bad_huffman_code);
        } else {
            EXPECT_EQ(read_small(c.symbol_count, c.symbol_count == 19 ? 3 : -1),
                      Status::bad_huffman_code);
        }
    }
}

}  // namespace
