// The method 4 encoder: known streams, the item codes at the
// edges of their ranges, and round trips through the test-side decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "method4_encoder.h"
#include "reference_decoder.h"
#include "test_data.h"

namespace ovk_test {
namespace {


// Checks the method 4 encoder, whose items are either a 0 bit with eight literal bits or a length
// code followed by a distance code. The length code begins with a 1, so it also marks the item as
// a match. Two streams and the edges of both code tables are compared bit by bit. The remaining
// tests send data through method4_encode and reference_method4_decode and bound the encoded size,
// which shows whether matches were found.
TEST(Method4Encode, ReproducesKnownStreams) {
    // A literal a, then a match of 3 at distance 0.
    EXPECT_EQ(method4_encode(to_bytes("aaaa")), (Bytes{0x30, 0xC0, 0x00}));
    // Three literals, then a match of 6 at distance 2.
    EXPECT_EQ(method4_encode(to_bytes("abcabcabc")), (Bytes{0x30, 0x98, 0x8C, 0x79, 0x00, 0x80}));
    EXPECT_EQ(reference_method4_decode(Bytes{0x30, 0x98, 0x8C, 0x79, 0x00, 0x80}, 9), to_bytes("abcabcabc"));
}

// From 1 to 6 ones, k ones and a zero introduce k bits that count up from 2^k + 1: 5 is 110 00 and
// 128 is 1111110 111111. Seven ones need no closing zero, as no longer prefix exists, so 129 is
// seven ones and seven zeros.
TEST(Method4Codes, LengthCodesAtTheEdgesOfTheirRanges) {
    struct Case {
        unsigned length;
        const char* bits;
    };
    const std::vector<Case> cases = {
        {3, "100"},        {4, "101"},           {5, "11000"},          {8, "11011"},
        {9, "1110000"},    {128, "1111110111111"}, {129, "11111110000000"}, {256, "11111111111111"},
    };
    for (const Case& c : cases) {
        BitWriter out;
        write_method4_length(out, c.length);
        EXPECT_EQ(bit_string(out), c.bits) << c.length;
    }
    BitWriter out;
    EXPECT_THROW(write_method4_length(out, 2), std::invalid_argument);
    EXPECT_THROW(write_method4_length(out, 257), std::invalid_argument);
}

// Up to four ones select the range, and 9, 10, 11, 12 or 13 bits hold the offset in it. The ranges
// start at 0, 512, 1536, 3584 and 7680, so 1535 is 10 and the offset 1023 in ten ones. The last
// prefix, 1111, has no closing zero and ends at 7680 + 8191 = 15871.
TEST(Method4Codes, DistanceCodesAtTheEdgesOfTheirRanges) {
    struct Case {
        unsigned distance;
        const char* bits;
    };
    const std::vector<Case> cases = {
        {0, "0000000000"},
        {511, "0111111111"},
        {512, "100000000000"},
        {1535, "101111111111"},
        {1536, "11000000000000"},
        {3584, "1110000000000000"},
        {7680, "11110000000000000"},
        {15871, "11111111111111111"},
    };
    for (const Case& c : cases) {
        BitWriter out;
        write_method4_distance(out, c.distance);
        EXPECT_EQ(bit_string(out), c.bits) << c.distance;
    }
    BitWriter out;
    EXPECT_THROW(write_method4_distance(out, 15872), std::invalid_argument);
}

TEST(Method4Encode, MatchesReachExactlyTheLargestDistanceBack) {
    for (std::size_t period : {kMethod4MaxBack, kMethod4MaxBack + 1}) {
        const Bytes half = noise(period, 9);
        const Bytes data = concat(half, half);
        const Bytes encoded = method4_encode(data);
        EXPECT_EQ(reference_method4_decode(encoded, data.size()), data) << period;
        if (period == kMethod4MaxBack) {
            // The first copy costs 9 bits per byte, about 56% of the total size, and long matches
            // make the second copy nearly free.
            EXPECT_LT(encoded.size(), data.size() * 6 / 10);
        } else {
            EXPECT_GT(encoded.size(), data.size());  // 9 bits per literal
        }
    }
}

TEST(Method4Encode, RoundTrips) {
    struct Input {
        const char* name;
        Bytes data;
    };
    const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"text", text_like(150000)},
        {"noise", noise(40000)},
        {"zeros", Bytes(70000, 0)},
        {"repeats at 20,000 bytes", concat(noise(20000, 4), noise(20000, 4))},
    };
    // The input that repeats at 20,000 bytes lies beyond the largest distance of 15871, so its
    // second half has to survive without matches to the first.
    for (const Input& input : inputs) {
        for (bool matching : {true, false}) {
            const Bytes encoded = method4_encode(input.data, Method4Options{matching});
            EXPECT_EQ(reference_method4_decode(encoded, input.data.size()), input.data)
                << input.name << ", matching " << matching;
        }
    }
    EXPECT_TRUE(method4_encode(Bytes{}).empty());
    EXPECT_LT(method4_encode(text_like(150000)).size(), 150000u / 3);
}

}  // namespace
}  // namespace ovk_test
