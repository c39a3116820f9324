// Finding the first valid header behind leading data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_input.h"
#include "archive/start_search.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Bytes;
using unit::StreamGuard;

// Small but complete: main header, one entry stored by method 0, end marker. Tests put other bytes
// in front of it, so the expected position is the count of those bytes.
Bytes archive_bytes() {
    return ArchiveBuilder()
        .main_header(ovk_test::main_header_fields("ARC.OVK", 0x2A4320A3))
        .entry(ovk_test::make_entry("HI.TXT", "hi\n", 0))
        .end_marker()
        .bytes();
}

// A header whose basic header has the largest size, 2,600 bytes.
Bytes largest_header() {
    // The comment takes up the room that is left: 4 bytes go to "BIG" and its NUL, 1 to the
    // comment's own NUL and 30 to the rest, so 2,565 characters bring the sum to 2,600.
    ovk_test::HeaderFields fields;
    fields.name = "BIG";
    fields.comment = std::string(2600 - 30 - 4 - 1, 'c');
    return ovk_test::header_bytes(fields);
}

// 'z' is 0x7A, neither byte of the id 60 EA, so filler can't begin or complete a candidate.
Bytes filler(std::size_t count) { return Bytes(count, 'z'); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class StartSearch : public ::testing::Test {
protected:
    std::string put(const Bytes& bytes) { return unit::put_file(dir_, "arc.bin", bytes); }
    test_common::ScratchDir dir_;
};

TEST_F(StartSearch, FindsTheFirstValidHeaderAndStandsOnIt) {
    const Bytes archive = archive_bytes();
    // A candidate that claims 50 bytes of basic header, whose bytes hold the
    // real header's start, and whose CRC cannot match.
    const Bytes bad_crc_candidate = {0x60, 0xEA, 0x32, 0x00};
    struct Case {
        const char* what;
        Bytes bytes;
        // Offset of the id's first byte, or -1 when nothing is found, which still comes with
        // Status::ok.
        int64_t position;
    };
    // Sizes are little-endian: B8 0B is 3000, above the 2,600 limit, so the search goes on to the
    // archive at 4. Size 0 is accepted because the CRC of no bytes is 0. The pair at 24,999 and
    // 25,000 pins the last offset tried.
    const Case cases[] = {
        {"archive at the start", archive, 0},
        {"behind leading data", concat({filler(1000), archive}), 1000},
        {"60 60 EA: the second byte", concat({{0x60}, archive}), 1},
        {"basic header of 2,600 bytes", concat({filler(5), largest_header()}), 5},
        {"candidate of size 3000 passed over unread", concat({{0x60, 0xEA, 0xB8, 0x0B}, archive}), 4},
        {"candidate with a bad CRC; the header inside its bytes", concat({bad_crc_candidate, archive}), 4},
        {"size 0 and a CRC of 0", concat({filler(2), {0x60, 0xEA, 0, 0, 0, 0, 0, 0}, filler(3)}), 2},
        {"valid header at 24,999 of a longer file", concat({filler(24999), archive}), 24999},
        {"valid header at 25,000 is beyond the search", concat({filler(25000), archive}), -1},
        {"no header id at all", filler(30000), -1},
        {"id at the file's very end has no size", {'z', 0x60, 0xEA}, -1},
        {"a file of two bytes", {0x60, 0xEA}, -1},
        {"empty file", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = put(c.bytes);
        StreamGuard stream(host_open(path.c_str(), OpenMode::read));
        ASSERT_NE(stream.get(), nullptr);
        ArchiveReader reader = unit::reader_over(stream.get());
        // Starting from 0 means a -1 case passes only if the call sets the position itself.
        int64_t position = 0;
        EXPECT_EQ(locate_archive_start(reader, position), Status::ok);
        EXPECT_EQ(position, c.position);
        if (c.position >= 0) {
            // Checked before the id is read, since that read moves the stream on.
            EXPECT_EQ(host_tell(stream.get()), c.position);
            uint16_t id = 0;
            EXPECT_EQ(read_u16le(stream.get(), id), Status::ok);
            EXPECT_EQ(id, header_id);
        }
    }
}

TEST_F(StartSearch, CandidateRunningPastTheEndOfTheFileIsAReadError) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each has a whole id and at least one byte after it: one size byte of two, then 5 bytes of a
    // claimed 32, then 2 CRC bytes of 4. An id with nothing behind it counts as not found instead.
    const Case cases[] = {
        {"id at length - 3", {'z', 'z', 'z', 'z', 0x60, 0xEA, 0x05}},
        {"basic header cut short", {0x60, 0xEA, 0x20, 0x00, 1, 2, 3, 4, 5}},
        {"CRC cut short", {0x60, 0xEA, 0x01, 0x00, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = put(c.bytes);
        StreamGuard stream(host_open(path.c_str(), OpenMode::read));
        ASSERT_NE(stream.get(), nullptr);
        ArchiveReader reader = unit::reader_over(stream.get());
        int64_t position = 0;
        EXPECT_EQ(locate_archive_start(reader, position), Status::read_error);
    }
}

}  // namespace
