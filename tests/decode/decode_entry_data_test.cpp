// One entry's data decoded whatever its method, over every kind of source:
// the stored copy's blocks and progress ticks, where it stops when the data
// ends early or the sink fails, and the bytes every method takes.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/entry_decoding.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::concat;
using decode_test::counting;
using decode_test::Decoded;
using decode_test::EntryInput;
using decode_test::first_bytes;
using decode_test::RecordingSink;
using decode_test::SourceKind;

class EntryDataTest : public decode_test::DecodeTest, public testing::WithParamInterface<SourceKind> {
protected:
    // Decodes the entry of compressed_size bytes that begins entry_start
    // bytes into file, into sink.
    Decoded decode_data(int method, const Bytes& file, std::size_t entry_start, uint32_t compressed_size,
                        uint64_t original_size, RecordingSink& sink) {
        EntryInput input(GetParam(), file, entry_start);
        leave_dirty_window_block();
        Decoded result;
        uint64_t taken = 0;
        result.status = decode_entry_data(state, input.source(), method, {compressed_size, original_size}, sink,
                                          taken);
        result.output = sink.output;
        result.log = sink.log;
        result.taken = input.taken();
        if (result.status == Status::ok) {
            EXPECT_EQ(taken, static_cast<uint64_t>(result.taken)) << "taken is what the source delivered";
        }
        return result;
    }
};

INSTANTIATE_TEST_SUITE_P(Sources, EntryDataTest, testing::ValuesIn(decode_test::every_source_kind),
                         [](const testing::TestParamInfo<SourceKind>& kind) {
                             return decode_test::source_kind_name(kind.param);
                         });

Bytes letters(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>('a' + (i * 7) % 26);
    }
    return bytes;
}

// The sink's log of a copy of these blocks: a tick, then a tick and a block
// for each.
std::string ticks_and_blocks(std::size_t blocks) {
    std::string log = "t";
    for (std::size_t i = 0; i < blocks; ++i) {
        log += "tw";
    }
    return log;
}

// The first block ends where the archive position is a multiple of 4096,
// wherever the entry begins; the others are 4096 bytes but the last.
TEST_P(EntryDataTest, StoredBlocksEndOnAlignedArchivePositions) {
    struct Case {
        std::size_t entry_start;
        uint32_t size;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {10000, 10000, {2288, 4096, 3616}}, {8192, 9000, {4096, 4096, 808}}, {4095, 1000, {1, 999}},
        {4000, 50, {50}},                   {0, 4096, {4096}},               {0, 4097, {4096, 1}},
        {100, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.entry_start);
        const Bytes data = letters(c.size);
        const Bytes file = concat({Bytes(c.entry_start, 0), data, Bytes(10, 0)});
        RecordingSink sink;
        const Decoded result = decode_data(0, file, c.entry_start, c.size, c.size, sink);
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_EQ(sink.block_sizes, c.blocks);
        EXPECT_EQ(result.log, ticks_and_blocks(c.blocks.size()));
        EXPECT_EQ(result.output, data);
        EXPECT_EQ(result.taken, c.size);
    }
}

// Data larger than a stream's and a file source's buffer, its blocks lying
// across their ends, reaches the sink whole.
TEST_P(EntryDataTest, StoredDataLargerThanTheBuffersGoesOutWhole) {
    const Bytes data = counting(3 * stream_buffer_size + 1234, 7);
    const Bytes file = concat({Bytes(10000, 1), data, Bytes(10, 0)});
    RecordingSink sink;
    const auto size = static_cast<uint32_t>(data.size());
    const Decoded result = decode_data(0, file, 10000, size, size, sink);
    const std::size_t blocks = 1 + (data.size() - 2288 + 4095) / 4096;
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.log, ticks_and_blocks(blocks));
    EXPECT_TRUE(result.output == data);
    EXPECT_EQ(result.taken, size);
}

// Sizes of 2^31 and more are counts like any other: the copy goes on until
// the archive, cut short here, runs out; the block the cut falls in goes
// out not at all, nor its tick. (Blocks end at 2288 + 4096 k; a stream's
// first buffer ends at 65,536 bytes of data.)
TEST_P(EntryDataTest, StoredDataEndingEarlyIsAReadErrorAfterTheWholeBlocks) {
    const Bytes data = letters(80000);
    struct Case {
        std::size_t cut;        // data bytes in the archive
        std::size_t blocks;     // whole blocks before the cut
    };
    const Case cases[] = {{0, 0}, {2288 + 4096 + 100, 2}, {2288 + 15 * 4096 + 1000, 16}, {2288 + 15 * 4096 + 2000, 16}};
    for (const Case& c : cases) {
        const Bytes file = concat({Bytes(10000, 0), first_bytes(data, c.cut)});
        for (const uint32_t size : {80000u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << c.cut << " bytes of " << size);
            RecordingSink sink;
            const Decoded result = decode_data(0, file, 10000, size, size, sink);
            EXPECT_EQ(result.status, Status::read_error);
            EXPECT_EQ(result.log, ticks_and_blocks(c.blocks));
            EXPECT_EQ(result.output, first_bytes(data, c.blocks == 0 ? 0 : 2288 + 4096 * (c.blocks - 1)));
        }
    }
}

// The sink's failure ends the copy at the block it refused.
TEST_P(EntryDataTest, StoredCopyStopsAtTheSinksFailure) {
    const Bytes data = letters(20000);
    const Bytes file = concat({Bytes(10000, 0), data});
    RecordingSink sink(1);
    const Decoded result = decode_data(0, file, 10000, 20000, 20000, sink);
    EXPECT_EQ(result.status, Status::write_error);
    EXPECT_EQ(result.log, "ttwtf");
    EXPECT_EQ(result.output, first_bytes(data, 2288));
}

// Methods 1 to 3 go to one decoder and 4 to its own, which take as many
// bytes as their bit reader's rule asks: what they leave of the size is
// what they did not take.
TEST_P(EntryDataTest, CompressedMethodsTakeWhatTheirDecoderTakes) {
    std::mt19937 random(31);
    Bytes data(70000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = random() % 4 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>("entry data "[i % 11]);
    }
    for (int method : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        const Bytes compressed = method == 4 ? ovk_test::method4_encode(data) : ovk_test::lzh_encode(data);
        // The size claims bytes the decoder does not need.
        const Bytes file = concat({Bytes(333, 0), compressed, Bytes(40, 0xFF)});
        const auto size = static_cast<uint32_t>(compressed.size() + 40);
        RecordingSink sink;
        const Decoded result = decode_data(method, file, 333, size, data.size(), sink);
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_TRUE(result.output == data);
        EXPECT_EQ(result.log, "ttwtww");

        EntryInput input(GetParam(), file, 333);
        RecordingSink expand_sink;
        uint32_t compressed_left = 0;
        const CompressedEntry entry{size, data.size()};
        ASSERT_EQ(method == 4 ? expand_method_4(state, input.source(), entry, expand_sink, compressed_left)
                              : expand_methods_1_to_3(state, input.source(), entry, expand_sink, compressed_left),
                  Status::ok);
        EXPECT_GT(compressed_left, 0u);
        EXPECT_EQ(result.taken, size - compressed_left);
    }
}

}  // namespace
