// The CRC-32 of headers and decoded data: its table, its check value, and
// the library's bulk folding against the byte-at-a-time rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "front/run_state.h"
#include "unit_helpers.h"

namespace {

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

class Crc32 : public unit::GlobalsTest {
protected:
    void SetUp() override {
        GlobalsTest::SetUp();
        build_crc_table();
    }
    uint32_t checksum_of(const std::vector<std::uint8_t>& bytes) {
        run.running_crc = 0xFFFFFFFFu;
        crc_feed(bytes.data(), bytes.size());
        return run.running_crc ^ 0xFFFFFFFFu;
    }
};

TEST_F(Crc32, TableEntriesAreThoseOfTheReflectedPolynomial) {
    EXPECT_EQ(crc_table[0], 0u);
    EXPECT_EQ(crc_table[1], 0x77073096u);
    EXPECT_EQ(crc_table[128], 0xEDB88320u);
    EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST_F(Crc32, CheckValueAndEmptyInput) {
    EXPECT_EQ(checksum_of(unit::bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(checksum_of({}), 0u);
    EXPECT_EQ(checksum_of({0x68, 0x69, 0x0A}), 0xED6F7A7Au);
}

TEST_F(Crc32, FeedingInTwoPiecesAtAnySplitEqualsOneFeed) {
    const auto bytes = varied_bytes(20);
    const uint32_t whole = checksum_of(bytes);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE(split);
        run.running_crc = 0xFFFFFFFFu;
        crc_feed(bytes.data(), split);
        crc_feed(bytes.data() + split, bytes.size() - split);
        EXPECT_EQ(run.running_crc ^ 0xFFFFFFFFu, whole);
    }
}

TEST_F(Crc32, BulkFoldingEqualsByteAtATimeForEveryLengthAndStart) {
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
            EXPECT_EQ(crc_update(start, piece, length), fold_bytewise(start, piece, length));
        }
    }
}

TEST_F(Crc32, NoBytesLeaveTheRegisterAsItWas) {
    // An empty run may come with no buffer at all.
    for (uint32_t start : {0xFFFFFFFFu, 0u, 0x1B88602Eu}) {
        EXPECT_EQ(crc_update(start, nullptr, 0), start);
    }
}

}  // namespace
