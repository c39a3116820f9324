// The bit input: bit order, the 16-bit look-ahead window, and exactly which
// archive bytes it takes and when.
#include <cstdint>
#include <random>

#include "decode/bit_input.h"
#include "decode_fixture.h"

namespace {

using decode_test::Bytes;
using decode_test::DecodeTest;

using BitInputTest = DecodeTest;

struct ReaderState {
    uint16_t window;
    uint8_t pending_byte;
    int pending_bits;
    uint32_t compressed_size;
    int64_t taken;  // archive bytes read so far
};

ReaderState state() {
    return {bit_input.bit_window, bit_input.pending_byte, bit_input.pending_bits,
            header.compressed_size, host_tell(run.archive)};
}

void expect_state(const ReaderState& expected, const char* step) {
    const ReaderState actual = state();
    EXPECT_EQ(actual.window, expected.window) << step;
    EXPECT_EQ(actual.pending_byte, expected.pending_byte) << step;
    EXPECT_EQ(actual.pending_bits, expected.pending_bits) << step;
    EXPECT_EQ(actual.compressed_size, expected.compressed_size) << step;
    EXPECT_EQ(actual.taken, expected.taken) << step;
}

TEST_F(BitInputTest, ReadsB53C0FBitByBitThenZeros) {
    feed({0xB5, 0x3C, 0x0F}, 3);
    start_bit_input();
    expect_state({0xB53C, 0x3C, 0, 1, 2}, "start");
    EXPECT_EQ(take_bits(3), 5);
    expect_state({0xA9E0, 0x0F, 5, 0, 3}, "take 3");
    EXPECT_EQ(take_bits(5), 21);
    expect_state({0x3C0F, 0x0F, 0, 0, 3}, "take 5");
    EXPECT_EQ(take_bits(4), 3);
    expect_state({0xC0F0, 0x00, 4, 0, 3}, "take 4");
    EXPECT_EQ(take_bits(12), 0xC0F);
    expect_state({0x0000, 0x00, 0, 0, 3}, "take 12");
    EXPECT_EQ(take_bits(16), 0);
    EXPECT_EQ(take_bits(0), 0);
    expect_state({0x0000, 0x00, 0, 0, 3}, "past the end");
}

TEST_F(BitInputTest, StartTakesAtMostTwoBytesOfTheEntry) {
    struct Case {
        uint32_t compressed_size;
        uint16_t window;
        uint32_t left;
        int64_t taken;
    };
    for (const Case& c : {Case{0, 0x0000, 0, 0}, Case{1, 0xB500, 0, 1}, Case{2, 0xB53C, 0, 2},
                          Case{9, 0xB53C, 7, 2}}) {
        SCOPED_TRACE(c.compressed_size);
        feed({0xB5, 0x3C, 0x0F}, c.compressed_size);
        start_bit_input();
        EXPECT_EQ(bit_input.bit_window, c.window);
        EXPECT_EQ(header.compressed_size, c.left);
        EXPECT_EQ(host_tell(run.archive), c.taken);
    }
    // With nothing to take, every bit is 0.
    feed({0xB5, 0x3C}, 0);
    start_bit_input();
    EXPECT_EQ(take_bits(16), 0);
    EXPECT_EQ(take_bits(5), 0);
    EXPECT_EQ(host_tell(run.archive), 0);
}

TEST_F(BitInputTest, FileEndingBeforeTheEntryGivesFFBytesUntilTheSizeIsUsedUp) {
    feed({0xB5, 0x3C}, 5);
    start_bit_input();
    drop_bits(8);
    EXPECT_EQ(bit_input.bit_window, 0x3CFF);
    EXPECT_EQ(header.compressed_size, 2);
    EXPECT_EQ(take_bits(16), 0x3CFF);  // brings in the last two owed bytes
    EXPECT_EQ(header.compressed_size, 0);
    EXPECT_EQ(take_bits(16), 0xFFFF);
    EXPECT_EQ(bit_input.bit_window, 0x0000);
    EXPECT_EQ(host_tell(run.archive), 2);
}

TEST_F(BitInputTest, WholeWindowAndOverlongDrops) {
    const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    feed(data, 6);
    start_bit_input();
    EXPECT_EQ(take_bits(16), 0x1234);
    EXPECT_EQ(bit_input.bit_window, 0x5678);
    EXPECT_EQ(host_tell(run.archive), 4);

    // A drop of 17 right after the start leaves stream bits 17 to 32.
    feed(data, 6);
    start_bit_input();
    drop_bits(17);
    const uint64_t stream = 0x123456789ABCull;  // 48 bits
    EXPECT_EQ(bit_input.bit_window, static_cast<uint16_t>(stream >> (48 - 33)));
    EXPECT_EQ(bit_input.pending_bits, 7);
    EXPECT_EQ(host_tell(run.archive), 5);  // ceil((17 + 16) / 8)
}

// A compressed size of 2^31 or more is an unsigned count like any other:
// it is counted down one per byte, and never seen as "nothing left".
TEST_F(BitInputTest, HugeCompressedSizeCountsDownWithoutOverflow) {
    struct Case {
        uint32_t size;
        uint32_t after_start;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, 0xFFFFFFFDu}, Case{0x80000000u, 0x7FFFFFFEu},
                          Case{0x80000001u, 0x7FFFFFFFu}}) {
        feed({0xB5, 0x3C}, c.size);
        start_bit_input();
        EXPECT_EQ(bit_input.bit_window, 0xB53C);
        EXPECT_EQ(header.compressed_size, c.after_start);
        drop_bits(8);
        EXPECT_EQ(bit_input.bit_window, 0x3CFF);  // the file has ended
    }
}

// Random drops and takes against a plain model of the stream: after c bits
// consumed the window holds stream bits c to c + 15, and ceil((c + 16) / 8)
// bytes have entered, taken from the archive while the size lasted.
TEST_F(BitInputTest, EveryOperationKeepsWindowAndByteCountExact) {
    std::mt19937 random(4711);
    struct Case {
        std::size_t file_size;
        uint32_t compressed_size;
    };
    for (const Case& c : {Case{64, 40}, Case{30, 40}, Case{64, 64}}) {
        SCOPED_TRACE(c.file_size);
        Bytes file(c.file_size);
        for (auto& byte : file) {
            byte = static_cast<uint8_t>(random());
        }
        // The stream the reader must deliver.
        const auto size = static_cast<std::size_t>(c.compressed_size);
        Bytes stream(size + 64, 0x00);
        for (std::size_t i = 0; i < size; ++i) {
            stream[i] = i < c.file_size ? file[i] : 0xFF;
        }
        auto stream_bits = [&](std::size_t from, int count) {
            unsigned value = 0;
            for (std::size_t bit = from; bit < from + static_cast<std::size_t>(count); ++bit) {
                value =
                    value << 1 | ((static_cast<unsigned>(stream[bit / 8]) >> (7 - bit % 8)) & 1u);
            }
            return value;
        };

        feed(file, c.compressed_size);
        start_bit_input();
        std::size_t consumed = 0;
        while (consumed < (size + 8) * 8) {
            const int count = static_cast<int>(random() % 18);
            if (count <= 16 && random() % 2 == 0) {
                ASSERT_EQ(take_bits(count), stream_bits(consumed, count)) << consumed;
            } else {
                drop_bits(count);
            }
            consumed += static_cast<std::size_t>(count);
            const std::size_t entered = (consumed + 16 + 7) / 8;
            const std::size_t taken = std::min(entered, size);
            ASSERT_EQ(bit_input.bit_window, stream_bits(consumed, 16)) << consumed;
            ASSERT_EQ(bit_input.pending_bits, static_cast<int>(entered * 8 - (consumed + 16)));
            ASSERT_EQ(header.compressed_size, static_cast<uint32_t>(size - taken));
            ASSERT_EQ(host_tell(run.archive), static_cast<int64_t>(std::min(taken, c.file_size)));
        }
    }
}

}  // namespace
