// Reading header bytes from the archive: little-endian numbers, the read
// error at the end of the file, and blocks folded into the running CRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "archive/byte_input.h"
#include "archive/crc32.h"
#include "fatal_exit.h"
#include "front/run_state.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using unit::StreamGuard;

class ByteInput : public unit::GlobalsTest {
protected:
    void SetUp() override {
        GlobalsTest::SetUp();
        build_crc_table();
    }
    HostStream* open_bytes(const std::vector<std::uint8_t>& bytes) {
        const std::string path = unit::put_file(dir_, "input.bin", bytes);
        return host_open(path.c_str(), "rb");
    }
    test_common::ScratchDir dir_;
};

TEST_F(ByteInput, NumbersAreLittleEndian) {
    StreamGuard stream(open_bytes({0x60, 0xEA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x01}));
    ASSERT_NE(stream.get(), nullptr);
    EXPECT_EQ(read_u16le(stream.get()), 60000u);
    EXPECT_EQ(read_u32le(stream.get()), 0x12345678u);
    EXPECT_EQ(read_u8(stream.get()), 0xFFu);
    EXPECT_EQ(read_u8(stream.get()), 0x01u);
}

TEST_F(ByteInput, EndOfFileInsideANumberEndsTheRun) {
    const char* read_error = "^\nCan't read file or unexpected end of file\n$";
    EXPECT_FATAL(
        {
            HostStream* stream = open_bytes({0x60});
            read_u16le(stream);
        },
        read_error);
    EXPECT_FATAL(
        {
            HostStream* stream = open_bytes({0x01, 0x02, 0x03});
            read_u32le(stream);
        },
        read_error);
    EXPECT_FATAL(
        {
            HostStream* stream = open_bytes({});
            read_u8(stream);
        },
        read_error);
}

TEST_F(ByteInput, BlockReadFoldsExactlyTheBytesThatArrived) {
    std::vector<std::uint8_t> bytes(50);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    StreamGuard stream(open_bytes(bytes));
    ASSERT_NE(stream.get(), nullptr);
    unsigned char buffer[128] = {};

    run.running_crc = 0x5A5A5A5Au;
    read_block_crc(buffer, 0, stream.get());
    EXPECT_EQ(run.running_crc, 0x5A5A5A5Au);
    EXPECT_EQ(host_tell(stream.get()), 0);

    ASSERT_EQ(host_seek(stream.get(), 10, seek_from_start), 0);
    run.running_crc = 0xFFFFFFFFu;
    read_block_crc(buffer, 100, stream.get());
    const std::vector<std::uint8_t> last40(bytes.begin() + 10, bytes.end());
    EXPECT_EQ(run.running_crc ^ 0xFFFFFFFFu, ovk_test::crc32(last40));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 40), last40);
    EXPECT_EQ(host_get_byte(stream.get()), -1);
}

}  // namespace
