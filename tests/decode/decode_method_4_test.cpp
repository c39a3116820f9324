// The method 4 decoder on hand-made items: the fixed length and distance
// codes at their extremes, the window going out when full, and matches
// across the window's end.
#include <cstdint>
#include <random>
#include <vector>

#include "decode/decoders.h"
#include "decode_fixture.h"
#include "method4_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::concat;
using decode_test::counting;
using decode_test::DecodeTest;
using decode_test::repeated;
using ovk_test::BitWriter;

using Method4Test = DecodeTest;

void put_literals(BitWriter& out, const Bytes& bytes) {
    for (uint8_t byte : bytes) {
        ovk_test::write_method4_literal(out, byte);
    }
}

void put_match(BitWriter& out, unsigned length, unsigned distance) {
    ovk_test::write_method4_length(out, length);
    ovk_test::write_method4_distance(out, distance);
}

// One literal byte and then repeats of it up to `size` bytes in all.
void put_run(BitWriter& out, uint8_t byte, unsigned size) {
    ovk_test::write_method4_literal(out, byte);
    for (unsigned left = size - 1; left > 0;) {
        const unsigned length = left > 256 ? 256 : left;
        put_match(out, length, 0);
        left -= length;
    }
}

// Each example is followed by bytes it does not need: the decoder takes
// only those that its bit buffer and the bit input have drawn in, which
// depends on exactly when the buffer is refilled.
TEST_F(Method4Test, ShortExamples) {
    struct Case {
        Bytes data;
        Bytes expected;
        int64_t taken;
    };
    const Case cases[] = {
        // One literal a: the first refill leaves enough bits for it.
        {{0x30, 0x80}, ovk_test::to_bytes("a"), 4},
        // A literal a, a match of 3 (1 0 0) at distance 0 (0 000000000).
        {{0x30, 0xC0, 0x00}, ovk_test::to_bytes("aaaa"), 6},
        // Three literals, a match of 6 (110 01) at distance 2 (0 000000010).
        {{0x30, 0x98, 0x8C, 0x79, 0x00, 0x80}, ovk_test::to_bytes("abcabcabc"), 9},
    };
    for (const Case& c : cases) {
        const auto expected_size = static_cast<uint32_t>(c.expected.size());
        const auto exact = decode(expand_method_4, c.data, expected_size);
        EXPECT_EQ(exact.status, Status::ok);
        EXPECT_EQ(exact.output, c.expected);
        EXPECT_EQ(exact.compressed_left, 0);
        EXPECT_EQ(exact.ticks, 1);

        const Bytes with_surplus = concat({c.data, repeated(5, 0xFF)});
        const auto surplus = decode(expand_method_4, with_surplus, expected_size);
        EXPECT_EQ(surplus.status, Status::ok);
        EXPECT_EQ(surplus.output, c.expected);
        EXPECT_EQ(surplus.taken, c.taken);
        EXPECT_EQ(surplus.compressed_left, static_cast<int32_t>(with_surplus.size()) - c.taken);
    }
}

// Zero bits are literals 0.
TEST_F(Method4Test, EntryWithoutDataDecodesAsZeros) {
    const auto result = decode(expand_method_4, {}, 300);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, Bytes(300, 0));
    EXPECT_EQ(result.taken, 0);
}

// Fourteen 1 bits are the longest match, 256 bytes; seventeen 1 bits the
// farthest distance, 15,871. Bytes 0 to 255 at the start of the entry and
// repeats of 255 up to position 15,872 put the source of that match at 0.
TEST_F(Method4Test, LongestLengthAndFarthestDistance) {
    BitWriter out;
    put_literals(out, counting(256));
    for (unsigned position = 256; position < 15872; position += 256) {
        put_match(out, 256, 0);
    }
    out.put_pattern("1111111 1111111");     // length: seven 1 bits, then the field 127
    out.put_pattern("1111 1111111111111");  // distance: four 1 bits, then the field 8191
    const auto result = decode(expand_method_4, out.bytes(), 15872 + 256);
    const Bytes expected = concat({counting(256), repeated(15872 - 256, 255), counting(256)});
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, expected);
}

TEST_F(Method4Test, FullWindowsGoOutWhole) {
    struct Case {
        unsigned size;
        int ticks;
    };
    for (const Case& c : {Case{26623, 1}, Case{26624, 2}, Case{26625, 2}}) {
        SCOPED_TRACE(c.size);
        BitWriter out;
        put_run(out, 'x', 26624 < c.size ? 26624 : c.size);
        if (c.size > 26624) {
            ovk_test::write_method4_literal(out, 'y');
        }
        const auto result = decode(expand_method_4, out.bytes(), static_cast<uint32_t>(c.size));
        Bytes expected = repeated(26624 < c.size ? 26624 : c.size, 'x');
        if (c.size > 26624) {
            expected.push_back('y');
        }
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(result.ticks, c.ticks);
    }
}

// As for methods 1 to 3: bytes 0 to 99 at 26,500, copied again from 26,600
// across the end of the window; then a match at position 76 whose source
// starts at 26,620 and wraps to 0.
TEST_F(Method4Test, MatchesAcrossTheWindowEnd) {
    BitWriter out;
    put_run(out, 'x', 26500);
    put_literals(out, counting(100));
    put_match(out, 100, 99);
    put_match(out, 10, 79);
    const Bytes expected =
        concat({repeated(26500, 'x'), counting(100), counting(100), counting(10, 20)});
    const auto result = decode(expand_method_4, out.bytes(), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.ticks, 2);
}

TEST_F(Method4Test, LastMatchIsEmittedWholePastTheSize) {
    BitWriter out;
    ovk_test::write_method4_literal(out, 'q');
    put_match(out, 256, 0);
    const auto result = decode(expand_method_4, out.bytes(), 2);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, repeated(257, 'q'));
}

// A match that reaches back before the entry's first byte copies zeros, not
// what the memory of the window held before.
TEST_F(Method4Test, HistoryBeforeTheEntryIsZeros) {
    BitWriter out;
    ovk_test::write_method4_literal(out, 'a');
    put_match(out, 5, 10);
    put_match(out, 5, 15871);
    const auto result = decode(expand_method_4, out.bytes(), 11);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.output, concat({{'a'}, Bytes(10, 0)}));
}

TEST_F(Method4Test, EncodedDataDecodesToTheOriginal) {
    std::mt19937 random(17);
    Bytes data;
    while (data.size() < 70000) {
        if (data.size() > 300 && random() % 3 != 0) {
            const std::size_t back = 1 + random() % std::min<std::size_t>(data.size(), 15000);
            const std::size_t length = 3 + random() % 300;
            for (std::size_t i = 0; i < length; ++i) {
                data.push_back(data[data.size() - back]);
            }
        } else {
            data.push_back(static_cast<uint8_t>(random()));
        }
    }
    const auto result =
        decode(expand_method_4, ovk_test::method4_encode(data), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_TRUE(result.output == data);
    EXPECT_EQ(result.compressed_left, 0);
}

}  // namespace
