// The bit reader: bit order, the 16 bits it can look ahead, and exactly
// which bytes of the source it takes, whatever its accumulator drew in
// meanwhile; over a block of memory, over a file read through a stream and
// over a file read by position alike.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

#include "decode/bit_reader.h"
#include "decode_fixture.h"

namespace {

using decode_test::Bytes;
using decode_test::EntryInput;
using decode_test::SourceKind;

class BitReaderTest : public testing::TestWithParam<SourceKind> {
protected:
    BitReader reader;
    std::optional<EntryInput> input;

    // Starts the reader on an entry of compressed_size bytes that begins
    // entry_start bytes into file.
    void start(const Bytes& file, uint32_t compressed_size, std::size_t entry_start = 0) {
        input.reset();
        input.emplace(GetParam(), file, entry_start);
        start_bit_reader(reader, input->source(), compressed_size);
    }

    struct Seen {
        unsigned window;           // the next 16 bits
        uint32_t compressed_left;  // the entry's bytes not taken
        int64_t taken;             // bytes the source delivered
    };

    // What the source and the caller see once the reader has settled.
    Seen settle() {
        uint32_t left = 0;
        settle_bit_reader(reader, left);
        Seen seen{0, left, input->taken()};
        if (reader.count < 16) {
            refill_bits_slowly(reader);
        }
        seen.window = peek_16_bits(reader);
        return seen;
    }

    void expect_seen(const Seen& expected, const char* step) {
        const Seen actual = settle();
        EXPECT_EQ(actual.window, expected.window) << step;
        EXPECT_EQ(actual.compressed_left, expected.compressed_left) << step;
        EXPECT_EQ(actual.taken, expected.taken) << step;
    }
};

INSTANTIATE_TEST_SUITE_P(Sources, BitReaderTest,
                         testing::ValuesIn(decode_test::every_source_kind),
                         [](const testing::TestParamInfo<SourceKind>& kind) {
                             return decode_test::source_kind_name(kind.param);
                         });

TEST_P(BitReaderTest, ReadsB53C0FBitByBitThenZeros) {
    start({0xB5, 0x3C, 0x0F}, 3);
    expect_seen({0xB53C, 1, 2}, "start");
    EXPECT_EQ(take_bits(reader, 3), 5u);
    expect_seen({0xA9E0, 0, 3}, "take 3");
    EXPECT_EQ(take_bits(reader, 5), 21u);
    expect_seen({0x3C0F, 0, 3}, "take 5");
    EXPECT_EQ(take_bits(reader, 4), 3u);
    expect_seen({0xC0F0, 0, 3}, "take 4");
    EXPECT_EQ(take_bits(reader, 12), 0xC0Fu);
    expect_seen({0x0000, 0, 3}, "take 12");
    EXPECT_EQ(take_bits(reader, 16), 0u);
    EXPECT_EQ(take_bits(reader, 0), 0u);
    expect_seen({0x0000, 0, 3}, "past the end");
}

TEST_P(BitReaderTest, StartTakesAtMostTwoBytesOfTheEntry) {
    struct Case {
        uint32_t compressed_size;
        unsigned window;
        uint32_t left;
        int64_t taken;
    };
    for (const Case& c : {Case{0, 0x0000, 0, 0}, Case{1, 0xB500, 0, 1}, Case{2, 0xB53C, 0, 2},
                          Case{9, 0xB53C, 7, 2}}) {
        SCOPED_TRACE(c.compressed_size);
        start({0xB5, 0x3C, 0x0F}, c.compressed_size);
        expect_seen({c.window, c.left, c.taken}, "start");
    }
    // With nothing to take, every bit is 0.
    start({0xB5, 0x3C}, 0);
    EXPECT_EQ(take_bits(reader, 16), 0u);
    EXPECT_EQ(take_bits(reader, 5), 0u);
    expect_seen({0, 0, 0}, "nothing to take");
}

TEST_P(BitReaderTest, FileEndingBeforeTheEntryGivesFFBytesUntilTheSizeIsUsedUp) {
    start({0xB5, 0x3C}, 5);
    drop_bits(reader, 8);
    expect_seen({0x3CFF, 2, 2}, "one byte owed");
    EXPECT_EQ(take_bits(reader, 16), 0x3CFFu);  // brings in the last two owed bytes
    expect_seen({0xFFFF, 0, 2}, "all owed");
    EXPECT_EQ(take_bits(reader, 16), 0xFFFFu);
    expect_seen({0x0000, 0, 2}, "past the end");
}

TEST_P(BitReaderTest, WholeWindowAndOverlongDrops) {
    const Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    start(data, 6);
    EXPECT_EQ(take_bits(reader, 16), 0x1234u);
    expect_seen({0x5678, 2, 4}, "take 16");

    // A drop of 17 right after the start leaves stream bits 17 to 32.
    start(data, 6);
    drop_bits(reader, 17);
    const uint64_t stream = 0x123456789ABCull;  // 48 bits
    expect_seen({static_cast<unsigned>((stream >> (48 - 33)) & 0xFFFF), 1, 5},  // ceil((17 + 16) / 8)
                "drop 17");
}

// A compressed size of 2^31 or more is an unsigned count like any other: it
// is counted down one per byte, and never seen as "nothing left".
TEST_P(BitReaderTest, HugeCompressedSizeCountsDownWithoutOverflow) {
    struct Case {
        uint32_t size;
        uint32_t after_start;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, 0xFFFFFFFDu}, Case{0x80000000u, 0x7FFFFFFEu},
                          Case{0x80000001u, 0x7FFFFFFFu}}) {
        start({0xB5, 0x3C}, c.size);
        expect_seen({0xB53C, c.after_start, 2}, "start");
        drop_bits(reader, 8);
        expect_seen({0x3CFF, c.after_start - 1, 2}, "the file has ended");
    }
}

// Random drops and takes against a plain model of the stream: after c bits
// consumed the next 16 bits are stream bits c to c + 15, and ceil((c + 16) /
// 8) bytes have entered, taken from the source while the size lasted. The
// accumulator runs ahead by whole words where the bytes at hand allow (the
// reader is settled only now and then), and a stream's buffer is refilled in
// the middle of the entry. The reading goes on far past the entry's data,
// where the zeros come a block at a time, block after block.
TEST_P(BitReaderTest, EveryOperationKeepsWindowAndByteCountExact) {
    std::mt19937 random(4711);
    struct Case {
        std::size_t file_size;
        std::size_t skip;  // bytes before the entry
        uint32_t compressed_size;
    };
    const std::size_t buffer = stream_buffer_size;
    for (const Case& c : {Case{64, 0, 40}, Case{30, 0, 40}, Case{64, 0, 64},
                          Case{buffer + 300, buffer - 150, 300},
                          Case{buffer + 5, buffer - 7, 20}}) {
        SCOPED_TRACE(c.file_size);
        Bytes file(c.file_size);
        for (auto& byte : file) {
            byte = static_cast<uint8_t>(random());
        }
        // The stream the reader must deliver.
        const auto size = static_cast<std::size_t>(c.compressed_size);
        const std::size_t past_data = 20000;
        Bytes stream(size + past_data + 64, 0x00);
        for (std::size_t i = 0; i < size; ++i) {
            stream[i] = c.skip + i < c.file_size ? file[c.skip + i] : 0xFF;
        }
        auto stream_bits = [&](std::size_t from, unsigned count) {
            unsigned value = 0;
            for (std::size_t bit = from; bit < from + count; ++bit) {
                value =
                    value << 1 | ((static_cast<unsigned>(stream[bit / 8]) >> (7 - bit % 8)) & 1u);
            }
            return value;
        };

        start(file, c.compressed_size, c.skip);
        std::size_t consumed = 0;
        while (consumed < (size + past_data) * 8) {
            const auto count = static_cast<unsigned>(random() % 18);
            if (count <= 16 && random() % 2 == 0) {
                ASSERT_EQ(take_bits(reader, count), stream_bits(consumed, count)) << consumed;
            } else {
                drop_bits(reader, count);
            }
            if (count <= 16 && fast_refill_possible(reader) && random() % 2 == 0) {
                refill_bits_fast(reader);
            }
            consumed += count;
            if (random() % 3 != 0) {
                continue;
            }
            const std::size_t entered = (consumed + 16 + 7) / 8;
            const std::size_t taken = std::min(entered, size);
            const Seen seen = settle();
            ASSERT_EQ(seen.window, stream_bits(consumed, 16)) << consumed;
            ASSERT_EQ(seen.compressed_left, static_cast<uint32_t>(size - taken)) << consumed;
            ASSERT_EQ(seen.taken, static_cast<int64_t>(std::min(taken, c.file_size - c.skip)))
                << consumed;
        }
    }
}

}  // namespace
