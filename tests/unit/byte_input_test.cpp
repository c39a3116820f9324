// Reading header bytes from the archive: little-endian numbers, the read
// error at the end of the file, and blocks folded into a CRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "archive/byte_input.h"
#include "archive/crc32.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using unit::StreamGuard;

class ByteInput : public ::testing::Test {
protected:
    HostStream* open_bytes(const std::vector<std::uint8_t>& bytes) {
        const std::string path = unit::put_file(dir_, "input.bin", bytes);
        return host_open(path.c_str(), OpenMode::read);
    }
    test_common::ScratchDir dir_;
};

TEST_F(ByteInput, NumbersAreLittleEndian) {
    StreamGuard stream(open_bytes({0x60, 0xEA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x01}));
    ASSERT_NE(stream.get(), nullptr);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    unsigned u8_first = 0;
    unsigned u8_second = 0;
    EXPECT_EQ(read_u16le(stream.get(), u16), Status::ok);
    EXPECT_EQ(u16, 60000u);
    EXPECT_EQ(read_u32le(stream.get(), u32), Status::ok);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(read_u8(stream.get(), u8_first), Status::ok);
    EXPECT_EQ(u8_first, 0xFFu);
    EXPECT_EQ(read_u8(stream.get(), u8_second), Status::ok);
    EXPECT_EQ(u8_second, 0x01u);
}

TEST_F(ByteInput, EndOfFileInsideANumberIsAReadError) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Status (*read)(HostStream*);
    };
    const Case cases[] = {
        {"16 bits of one byte", {0x60}, [](HostStream* s) { uint16_t v = 0; return read_u16le(s, v); }},
        {"32 bits of three bytes", {0x01, 0x02, 0x03},
         [](HostStream* s) { uint32_t v = 0; return read_u32le(s, v); }},
        {"a byte of an empty file", {}, [](HostStream* s) { unsigned v = 0; return read_u8(s, v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamGuard stream(open_bytes(c.bytes));
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(c.read(stream.get()), Status::read_error);
    }
}

TEST_F(ByteInput, BlockReadFoldsExactlyTheBytesThatArrived) {
    std::vector<std::uint8_t> bytes(50);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    StreamGuard stream(open_bytes(bytes));
    ASSERT_NE(stream.get(), nullptr);
    unsigned char buffer[128] = {};

    Crc32 earlier;
    earlier.feed(bytes.data(), 3);
    const uint32_t before = earlier.value();
    read_block_crc(buffer, 0, stream.get(), earlier);
    EXPECT_EQ(earlier.value(), before);
    EXPECT_EQ(host_tell(stream.get()), 0);

    ASSERT_EQ(host_seek(stream.get(), 10, seek_from_start), 0);
    Crc32 crc;
    read_block_crc(buffer, 100, stream.get(), crc);
    const std::vector<std::uint8_t> last40(bytes.begin() + 10, bytes.end());
    EXPECT_EQ(crc.value(), ovk_test::crc32(last40));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 40), last40);
    EXPECT_EQ(host_get_byte(stream.get()), -1);
}

}  // namespace
