// The sink of decoded bytes (CRC, text and binary output, testing without
// output) and the copy of stored entries in aligned blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "entries/output_sink.h"
#include "entries/entry_decoder.h"
#include "front/console_report.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using test_common::read_file;
using unit::StreamGuard;
using Bytes = std::vector<std::uint8_t>;

class OutputSink : public ::testing::Test {
protected:
    // A new output file of the scratch directory, opened as the extractor
    // opens it for the entry's type.
    HostStream* create_output(const std::string& name, int file_type) {
        const std::string path = (dir_ / name).string();
        return host_open(path.c_str(), file_type == 1 ? OpenMode::write_text : OpenMode::write_binary);
    }
    test_common::ScratchDir dir_;
    // Decodes a stored entry of header whose data begin at data_pos in
    // archive, as the pass does; crc and taken as the decoder leaves them.
    Status copy_stored(HostStream* archive, const HeaderInfo& header, int64_t data_pos, HostStream* output,
                       Crc32& crc, uint64_t& taken) {
        DecoderHere here(archive);
        EntryBytesOut bytes(header, output);
        return here.decode(header, data_pos, bytes, report_, crc, taken);
    }
    DosCodePage code_page_;
    ConsoleReport report_{code_page_};
};

// Every byte value, over and over, each round starting one value later, so
// that no block of 4096 bytes (a stored entry's, or a writer's buffer) is
// like another: a byte taken from the wrong block shows.
Bytes every_byte_value(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + i / 256);
    }
    return bytes;
}

// The file that a text entry of another host leaves: bit 7 cleared, each LF
// stored as CR LF.
Bytes text_of_another_host(const Bytes& decoded) {
    Bytes stored;
    for (const std::uint8_t byte : decoded) {
        const auto kept = static_cast<std::uint8_t>(byte & 0x7F);
        if (kept == 0x0A) {
            stored.push_back(0x0D);
        }
        stored.push_back(kept);
    }
    return stored;
}

TEST_F(OutputSink, BytesFeedTheCrcAsDecodedAndReachTheFileByType) {
    struct Case {
        const char* what;
        int file_type;
        uint8_t host_os;
        bool no_output;
        Bytes decoded;
        Bytes stored;
    };
    const Case cases[] = {
        {"text of another host loses bit 7", 1, 2, false, {0xC1, 0x0A}, {0x41, 0x0D, 0x0A}},
        {"text of the DOS host keeps it", 1, 0, false, {0xC1, 0x0A, 0x0D, 0x0A, 0xFF},
         {0xC1, 0x0D, 0x0A, 0x0D, 0x0D, 0x0A, 0xFF}},
        {"binary of another host is unchanged", 0, 2, false, {0xC1, 0x0A, 0x0D, 0xFF}, {0xC1, 0x0A, 0x0D, 0xFF}},
        {"binary of the DOS host is unchanged", 0, 0, false, {0x00, 0x0A, 0x80}, {0x00, 0x0A, 0x80}},
        {"testing writes nothing", 1, 2, true, {0xC1, 0x0A}, {}},
        {"a long text of another host loses bit 7 in every block", 1, 2, false, every_byte_value(9000),
         text_of_another_host(every_byte_value(9000))},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderInfo header;
        header.file_type = c.file_type;
        header.host_os = c.host_os;
        const std::string name = "out" + std::to_string(n++);
        StreamGuard output(c.no_output ? nullptr : create_output(name, c.file_type));
        EntryBytesOut bytes(header, output.get());
        EntryOutput out(bytes, report_);

        Bytes buffer = c.decoded;
        EXPECT_EQ(out.write_block(buffer.data(), buffer.size()), Status::ok);
        EXPECT_EQ(buffer, c.decoded) << "the caller's bytes changed";
        EXPECT_EQ(out.crc().value(), ovk_test::crc32(c.decoded));
        if (!c.no_output) {
            EXPECT_EQ(output.close_now(), 0);
            EXPECT_EQ(read_file(dir_ / name), c.stored);
        }
    }
}

// Twice a buffer's worth of bytes for a device that takes none: binary, text
// of the DOS host (written as it is) and text of another host (written
// through the bit 7 clearing).
TEST_F(OutputSink, WriteThatTheHostRefusesIsAWriteError) {
    struct Case {
        int file_type;
        uint8_t host_os;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {1, 2}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.file_type << ", host " << int{c.host_os});
        HeaderInfo header;
        header.file_type = c.file_type;
        header.host_os = c.host_os;
        StreamGuard output(create_output("full" + std::to_string(n++), c.file_type));
        ASSERT_NE(output.get(), nullptr);
        if (!unit::put_on_full_device(output.get())) {
            GTEST_SKIP() << "no /dev/full";
        }
        EntryBytesOut bytes(header, output.get());
        EntryOutput out(bytes, report_);
        const Bytes written(2 * stream_buffer_size, 'x');
        EXPECT_EQ(out.write_block(written.data(), written.size()), Status::write_error);
    }
}

// What a stored copy printed: "tick" for each frame of the indicator and the
// length of each run of data between them. The data are letters only.
std::vector<std::string> frames_and_blocks(const std::string& printed) {
    std::vector<std::string> seen;
    std::size_t i = 0;
    while (i < printed.size()) {
        if (printed.compare(i, 1, "(") == 0 && printed.compare(i + 2, 4, ")\b\b\b") == 0) {
            seen.emplace_back("tick");
            i += 6;
            continue;
        }
        const std::size_t end = printed.find('(', i);
        const std::size_t stop = end == std::string::npos ? printed.size() : end;
        seen.push_back(std::to_string(stop - i));
        i = stop;
    }
    return seen;
}

Bytes letters(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>('a' + (i * 7) % 26);
    }
    return bytes;
}

// The stored data go to standard output, so that the printed text shows each
// block between the frames of the indicator.
TEST_F(OutputSink, StoredCopyReadsAlignedBlocksWithAFrameBeforeAndAfterEach) {
    struct Case {
        int64_t data_pos;
        uint32_t compressed_size;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {10000, 10000, {"tick", "tick", "2288", "tick", "4096", "tick", "3616"}},
        {8192, 9000, {"tick", "tick", "4096", "tick", "4096", "tick", "808"}},
        {4095, 1000, {"tick", "tick", "1", "tick", "999"}},
        {4000, 50, {"tick", "tick", "50"}},
        {0, 4096, {"tick", "tick", "4096"}},
        {0, 4097, {"tick", "tick", "4096", "tick", "1"}},
        {100, 0, {"tick"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.compressed_size << " bytes at " << c.data_pos);
        const Bytes data = letters(c.compressed_size);
        Bytes file(static_cast<std::size_t>(c.data_pos), 0);
        file.insert(file.end(), data.begin(), data.end());
        file.resize(file.size() + 10, 0);
        const std::string path = unit::put_file(dir_, "arc.bin", file);
        StreamGuard archive(host_open(path.c_str(), OpenMode::read));
        ASSERT_NE(archive.get(), nullptr);
        ASSERT_EQ(host_seek(archive.get(), c.data_pos, seek_from_start), 0);

        HeaderInfo header;
        header.file_type = 0;
        header.compressed_size = c.compressed_size;
        Crc32 crc;
        uint64_t taken = 0;
        unit::ConsoleCapture capture;
        const Status status = copy_stored(archive.get(), header, c.data_pos, host_console(), crc, taken);
        const std::string printed = capture.text();

        EXPECT_EQ(status, Status::ok);
        EXPECT_EQ(frames_and_blocks(printed), c.seen);
        EXPECT_EQ(taken, data.size());
        EXPECT_EQ(crc.value(), ovk_test::crc32(data));
    }
}

// Entries larger than the archive stream's buffer, whose blocks lie across
// its end, starting where the header before them left the buffer: the file
// gets every byte (text entries converted as always), the archive stands
// after the data.
TEST_F(OutputSink, StoredCopyLargerThanTheArchiveBufferReachesTheFileWhole) {
    const int64_t data_pos = 10000;
    const Bytes data = every_byte_value(3 * stream_buffer_size + 1234);
    Bytes file(static_cast<std::size_t>(data_pos), 0);
    file.insert(file.end(), data.begin(), data.end());
    file.resize(file.size() + 10, 0);
    const std::string archive_path = unit::put_file(dir_, "big.bin", file);
    struct Case {
        const char* what;
        int file_type;
        int64_t read_before;  // where the archive was last read from before the data
    };
    const Case cases[] = {
        {"binary, the buffer starts at the data", 0, data_pos},
        {"binary, the buffer starts before the data", 0, 7},
        {"text of another host", 1, 7},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamGuard archive(host_open(archive_path.c_str(), OpenMode::read));
        ASSERT_NE(archive.get(), nullptr);
        ASSERT_EQ(host_seek(archive.get(), c.read_before, seek_from_start), 0);
        ASSERT_EQ(host_get_byte(archive.get()), 0);
        ASSERT_EQ(host_seek(archive.get(), data_pos, seek_from_start), 0);
        const std::string output_name = "big" + std::to_string(n++);
        StreamGuard output(create_output(output_name, c.file_type));
        ASSERT_NE(output.get(), nullptr);

        HeaderInfo header;
        header.file_type = c.file_type;
        header.host_os = 2;
        header.compressed_size = static_cast<uint32_t>(data.size());
        Crc32 crc;
        uint64_t taken = 0;
        unit::ConsoleCapture capture;
        const Status status = copy_stored(archive.get(), header, data_pos, output.get(), crc, taken);
        const std::string printed = capture.text();

        // A frame first, then one for each block: 2288 bytes up to the next
        // multiple of 4096, then blocks of 4096 and what is left.
        const std::size_t blocks = 1 + (data.size() - 2288 + 4095) / 4096;
        EXPECT_EQ(status, Status::ok);
        EXPECT_EQ(printed.size(), 6 * (1 + blocks));
        EXPECT_EQ(taken, data.size());
        EXPECT_EQ(crc.value(), ovk_test::crc32(data));
        EXPECT_EQ(output.close_now(), 0);
        EXPECT_EQ(read_file(dir_ / output_name), c.file_type == 1 ? text_of_another_host(data) : data);
    }
}

// Sizes of 2^31 and more are counts like any other: the copy goes on until
// the archive, cut short here, runs out. The block that the archive cuts
// reaches the file not at all, wherever the cut lies: inside the block
// that the stream's first buffer holds, or in one that lies across the
// buffer's end (the buffer holds the data's first 65,536 bytes; blocks
// end at 2288 + 4096 k).
TEST_F(OutputSink, ArchiveEndingInsideStoredDataIsAReadErrorAfterTheBlocksBeforeIt) {
    const Bytes data = letters(80000);
    struct Case {
        std::size_t cut;          // data bytes in the archive
        std::size_t handed_on;    // of them, the ones in whole blocks
    };
    const Case cases[] = {
        {2288 + 4096 + 100, 2288 + 4096},
        {2288 + 15 * 4096 + 1000, 2288 + 15 * 4096},  // the buffer's end not reached
        {2288 + 15 * 4096 + 2000, 2288 + 15 * 4096},  // past the buffer's end
    };
    for (const Case& c : cases) {
        Bytes file(10000, 0);
        file.insert(file.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.cut));
        const std::string archive_path = unit::put_file(dir_, "cut" + std::to_string(c.cut), file);
        for (const uint32_t compressed_size : {80000u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(::testing::Message() << c.cut << " bytes of " << compressed_size);
            const std::string output_name = "out" + std::to_string(c.cut) + "-" + std::to_string(compressed_size);
            StreamGuard archive(host_open(archive_path.c_str(), OpenMode::read));
            ASSERT_NE(archive.get(), nullptr);
            ASSERT_EQ(host_seek(archive.get(), 10000, seek_from_start), 0);
            StreamGuard output(create_output(output_name, 0));
            ASSERT_NE(output.get(), nullptr);

            HeaderInfo header;
            header.file_type = 0;
            header.compressed_size = compressed_size;
            Crc32 crc;
            uint64_t taken = 0;
            unit::ConsoleCapture capture;
            EXPECT_EQ(copy_stored(archive.get(), header, 10000, output.get(), crc, taken), Status::read_error);
            capture.text();  // the frames are not looked at here
            // The file keeps what was written before the failure, as the
            // extractor's close leaves it.
            EXPECT_EQ(output.close_now(), 0);
            EXPECT_EQ(read_file(dir_ / output_name),
                      Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.handed_on)));
        }
    }
}

}  // namespace
