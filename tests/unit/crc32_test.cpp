// The CRC-32 of headers and decoded data: its check value, the checksum of a
// Crc32, and the bulk foldings (libdeflate's and the tables') against a byte-at-a-time table of
// the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "unit_helpers.h"

namespace {

// The table of the reflected polynomial 0xEDB88320, one entry per byte value.
constexpr std::array<uint32_t, 256> reference_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = reference_table();

// The register after folding bytes one at a time with the table, as the
// format defines it.
uint32_t fold_bytewise(uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc = crc_table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

std::vector<std::uint8_t> varied_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    uint32_t x = 0x12345678u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

uint32_t checksum_of(const std::vector<std::uint8_t>& bytes) {
    Crc32 crc;
    crc.feed(bytes.data(), bytes.size());
    return crc.value();
}

TEST(Crc32, TableEntriesAreThoseOfTheReflectedPolynomial) {
    EXPECT_EQ(crc_table[0], 0u);
    EXPECT_EQ(crc_table[1], 0x77073096u);
    EXPECT_EQ(crc_table[128], 0xEDB88320u);
    EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValueAndEmptyInput) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        uint32_t checksum;
    };
    const Case cases[] = {
        {unit::bytes_of("123456789"), 0xCBF43926u},
        {{}, 0u},
        {{0x68, 0x69, 0x0A}, 0xED6F7A7Au},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.checksum);
        EXPECT_EQ(checksum_of(c.bytes), c.checksum);
        EXPECT_EQ(~fold_bytewise(0xFFFFFFFFu, c.bytes.data(), c.bytes.size()), c.checksum);
        Crc32 crc;
        crc.feed(c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(crc.matches(c.checksum));
        EXPECT_FALSE(crc.matches(c.checksum ^ 0x80000000u));
    }
}

TEST(Crc32, FeedingInTwoPiecesAtAnySplitEqualsOneFeed) {
    const auto bytes = varied_bytes(20);
    const uint32_t whole = checksum_of(bytes);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(split);
        Crc32 crc;
        crc.feed(bytes.data(), split);
        crc.feed(bytes.data() + split, bytes.size() - split);
        EXPECT_EQ(crc.value(), whole);
    }
}

TEST(Crc32, BulkFoldingEqualsByteAtATimeForEveryLengthAndStart) {
    // Short runs at every alignment cover the library's head and tail
    // handling; the long ones its folding of wide blocks, a full history
    // window among them.
    const auto bytes = varied_bytes(100'016);
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // offset, length
    for (std::size_t offset : {0u, 1u, 7u, 15u}) {
        for (std::size_t length = 0; length <= 300; ++length) {
            pieces.emplace_back(offset, length);
        }
        for (std::size_t length : {4096u, 26'624u, 100'001u}) {
            pieces.emplace_back(offset, length);
        }
    }
    for (const auto& [offset, length] : pieces) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << ", length " << length);
        const std::uint8_t* piece = bytes.data() + offset;
        for (uint32_t start : {0xFFFFFFFFu, 0u, 0x1B88602Eu}) {
            const uint32_t expected = fold_bytewise(start, piece, length);
            EXPECT_EQ(crc_update(start, piece, length), expected);
            EXPECT_EQ(crc_update_by_tables(start, piece, length), expected);
        }
    }
}

TEST(Crc32, NoBytesLeaveTheRegisterAsItWas) {
    // An empty run may come with no buffer at all.
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0x1B88602Eu}) {
        EXPECT_EQ(crc_update(start, nullptr, 0), start);
        EXPECT_EQ(crc_update_by_tables(start, nullptr, 0), start);
    }
    Crc32 crc;
    crc.feed(nullptr, 0);
    EXPECT_EQ(crc.value(), 0u);
}

}  // namespace
