// The header reader: fields of the main and entry headers, the end marker,
// the size limit, the faults it reports, extended headers, and the fix-ups
// of stored names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/header_reader.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Bytes;
using ovk_test::HeaderFields;
using unit::StreamGuard;

// The high half 0x2A43 holds the date: 21 years after 1980, month 2, day 3. The low half 0x20A3
// holds 4 hours, 5 minutes and 3 two-second units, so only even seconds can be stored.
constexpr std::uint32_t example_time = 0x2A4320A3;  // 2001-02-03 04:05:06

// The 104-byte archive of a main header, the stored text entry HI.TXT
// holding "hi\n", and the end marker.
Bytes example_archive() {
    ovk_test::Entry entry = ovk_test::make_entry("HI.TXT", "hi\n", 0);
    entry.header.file_type = 1;
    entry.header.time_stamp = example_time;
    entry.header.file_mode = 0x20;
    return ArchiveBuilder()
        .main_header(ovk_test::main_header_fields("ARC.OVK", example_time))
        .entry(entry)
        .end_marker()
        .bytes();
}

// An entry header with a name and a few non-zero fields.
HeaderFields entry_fields(std::string name) {
    HeaderFields fields;
    fields.name = std::move(name);
    fields.file_type = 1;
    fields.time_stamp = example_time;
    // The four bytes of this value and of the next one all differ, so a wrong byte order or a read
    // that starts one byte off changes the result.
    fields.compressed_size = 0x11223344;
    fields.original_size = 0x55667788;
    fields.file_crc = 0xDEADBEEF;
    fields.entry_pos = 3;
    fields.file_mode = 0x21;
    return fields;
}

class HeaderReader : public ::testing::Test {
protected:
    // Each call writes the bytes to the same ARC.OVK, so a test that loops over cases must be done
    // with one stream before it opens the next. The result can be null, which some tests assert
    // against before they use the stream.
    HostStream* open_bytes(const Bytes& bytes) {
        const std::string path = unit::put_file(dir_, "ARC.OVK", bytes);
        return host_open(path.c_str(), OpenMode::read);
    }
    // Being a member, the directory outlives the streams, which are locals of the test bodies.
    test_common::ScratchDir dir_;
};

TEST_F(HeaderReader, ExampleArchiveReadsMainHeaderEntryAndEndMarker) {
    const Bytes bytes = example_archive();
    // 49 bytes of main header, 48 of entry header, 3 of data and 4 of end marker. Each header is
    // its basic part plus 10 bytes: id 2, size 2, CRC 4 and the extended header size 2.
    ASSERT_EQ(bytes.size(), 104u);
    StreamGuard stream(open_bytes(bytes));
    HostStream* s = stream.get();
    ASSERT_NE(s, nullptr);
    ArchiveReader reader = unit::reader_over(s);
    // A reference suffices for the whole test, because each read overwrites the same HeaderInfo
    // inside the reader.
    const HeaderInfo& header = reader.header;

    ASSERT_EQ(read_next_header(reader, HeaderRole::main_header), Status::ok);
    // The size counts the basic header alone: 30 fixed bytes, "ARC.OVK" with its 0 byte (8) and
    // the 0 byte of an empty comment. The entry's 38 below comes about the same way with a name
    // one character shorter.
    EXPECT_EQ(header.header_size, 39);
    EXPECT_EQ(header.first_header_size, 30);
    EXPECT_EQ(header.archiver_version, 6);
    EXPECT_EQ(header.min_version, 1);
    EXPECT_EQ(header.file_type, 2);
    EXPECT_EQ(header.time_stamp, example_time);
    // In the main header the bytes that an entry uses for its compressed size hold a second time
    // stamp, and the reader hands them over under the entry's field name.
    EXPECT_EQ(header.compressed_size, example_time);
    EXPECT_EQ(header.header_crc, 0x1B88602Eu);
    EXPECT_STREQ(header.name, "ARC.OVK");
    EXPECT_EQ(host_tell(s), 49);

    ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    EXPECT_EQ(header.header_size, 38);
    EXPECT_EQ(header.first_header_size, 30);
    EXPECT_EQ(header.archiver_version, 6);
    EXPECT_EQ(header.min_version, 1);
    EXPECT_EQ(header.host_os, 0);
    EXPECT_EQ(header.flags, 0);
    EXPECT_EQ(header.method, 0);
    EXPECT_EQ(header.file_type, 1);
    EXPECT_EQ(header.time_stamp, example_time);
    EXPECT_EQ(header.compressed_size, 3);
    EXPECT_EQ(header.original_size, 3);
    EXPECT_EQ(header.file_crc, 0xED6F7A7Au);
    EXPECT_EQ(header.entry_pos, 0);
    EXPECT_EQ(header.file_mode, 0x20);
    EXPECT_EQ(header.header_crc, 0xF8FFD5A3u);
    EXPECT_STREQ(header.name, "HI.TXT");
    EXPECT_EQ(host_tell(s), 97) << "at the entry's data";

    // Reading a header leaves the stream at the entry's data, so the caller has to pass over the 3
    // data bytes, from 97 to 100, before it asks for the next header.
    ASSERT_EQ(host_seek(s, 3, seek_from_current), 0);
    // The end marker is a success, not a fault: a caller recognises it by header_size 0, since the
    // other fields still describe the previous entry.
    EXPECT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    EXPECT_EQ(header.header_size, 0);
    EXPECT_STREQ(header.name, "HI.TXT") << "the end marker writes only the size";
    EXPECT_EQ(header.file_crc, 0xED6F7A7Au);
    EXPECT_EQ(host_tell(s), 104);
}

TEST_F(HeaderReader, FieldsAreDecodedFromTheirOwnOffsets) {
    HeaderFields fields = entry_fields("DIR\\NAME.EXT");
    // The single-byte fields, the unused ones included, each get a value of their own, so a field
    // taken from a neighbour's offset shows up.
    fields.archiver_version = 0x91;
    fields.min_version = 0x92;
    fields.host_os = 0x93;
    fields.flags = 0x94;
    fields.method = 0x95;
    fields.file_type = 0x96;
    fields.unused_7 = 0x97;
    // The top bit is set to show that the size is read as unsigned.
    fields.compressed_size = 0x80000001u;
    // entry_pos is a signed 16-bit value, so 0xFFFE has to come back as -2, while file_mode with
    // its top bit set stays 0xABCD.
    fields.entry_pos = 0xFFFE;
    fields.file_mode = 0xABCD;
    fields.unused_28 = {0x98, 0x99};
    StreamGuard stream(open_bytes(ovk_test::header_bytes(fields)));
    ArchiveReader reader = unit::reader_over(stream.get());
    const HeaderInfo& header = reader.header;
    ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    EXPECT_EQ(header.archiver_version, 0x91);
    EXPECT_EQ(header.min_version, 0x92);
    EXPECT_EQ(header.host_os, 0x93);
    EXPECT_EQ(header.flags, 0x94);
    EXPECT_EQ(header.method, 0x95);
    EXPECT_EQ(header.file_type, 0x96);
    EXPECT_EQ(header.time_stamp, example_time);
    EXPECT_EQ(header.compressed_size, 0x80000001u);
    EXPECT_EQ(header.original_size, 0x55667788);
    EXPECT_EQ(header.file_crc, 0xDEADBEEFu);
    EXPECT_EQ(header.entry_pos, -2);
    EXPECT_EQ(header.file_mode, 0xABCD);
}

TEST_F(HeaderReader, BasicHeaderOf2600BytesIsReadWhole) {
    HeaderFields fields = entry_fields("BIG");
    // 30 fixed bytes, "BIG" with its 0 byte (4) and the comment's own 0 byte leave 2565 characters
    // to reach 2600, the largest size accepted. The table of faults below holds the other side of
    // the limit, 2601.
    fields.comment = std::string(2600 - 30 - 4 - 1, 'c');
    Bytes bytes = ovk_test::header_bytes(fields);
    const std::size_t header_length = bytes.size();
    // A byte of data after the header, so that reading too far would not simply stop at the end of
    // the file.
    bytes.push_back('D');
    StreamGuard stream(open_bytes(bytes));
    ArchiveReader reader = unit::reader_over(stream.get());
    ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    EXPECT_EQ(reader.header.header_size, 2600);
    EXPECT_STREQ(reader.header.name, "BIG");
    EXPECT_EQ(host_tell(stream.get()), static_cast<int64_t>(header_length));
}

TEST_F(HeaderReader, FaultsAreReportedByTheirStatus) {
    const Bytes good = ovk_test::header_bytes(entry_fields("NAME"));
    HeaderFields wrong_id = entry_fields("NAME");
    wrong_id.header_id = 0xEA61;
    HeaderFields wrong_crc = entry_fields("NAME");
    wrong_crc.header_crc = 0x12345678;
    // The chain of extended headers names 300 bytes that are not there.
    Bytes past_end(good.begin(), good.end() - 2);
    // 0x2C, 0x01 is 300 with the low byte first. It replaces the size 0 that ended the chain, and
    // only two of the 300 bytes follow.
    past_end.insert(past_end.end(), {0x2C, 0x01, 'x', 'y'});

    using enum HeaderRole;
    struct Case {
        const char* what;
        HeaderRole role;
        Bytes bytes;
        Status status;
    };
    // Sizes over the limit must give bad_header although the file ends right there, so the size is
    // judged before the body is read. 65535 would be -1 as a signed 16-bit number and slip under
    // the limit. Of the cut files, the first 20 bytes hold id, size and 16 bytes of the basic
    // header; dropping 4 bytes leaves half of the CRC, and dropping 2 leaves the CRC whole but no
    // extended header size.
    const Case cases[] = {
        {"wrong id at the main header", main_header, ovk_test::header_bytes(wrong_id), Status::not_an_archive},
        {"wrong id at an entry", entry_header, ovk_test::header_bytes(wrong_id), Status::bad_header},
        {"size 2601, nothing after it", entry_header, {0x60, 0xEA, 0x29, 0x0A}, Status::bad_header},
        {"size 65535", main_header, {0x60, 0xEA, 0xFF, 0xFF}, Status::bad_header},
        {"stored CRC differs", entry_header, ovk_test::header_bytes(wrong_crc), Status::header_crc_error},
        {"file ends inside the basic header", entry_header, Bytes(good.begin(), good.begin() + 20),
         Status::read_error},
        {"file ends inside the header CRC", entry_header, Bytes(good.begin(), good.end() - 4), Status::read_error},
        {"file ends before the extended header size", entry_header, Bytes(good.begin(), good.end() - 2),
         Status::read_error},
        {"extended header leads past the end", entry_header, past_end, Status::read_error},
        {"file ends after the id", entry_header, {0x60, 0xEA}, Status::read_error},
        {"empty file", main_header, {}, Status::read_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamGuard stream(open_bytes(c.bytes));
        ASSERT_NE(stream.get(), nullptr);
        ArchiveReader reader = unit::reader_over(stream.get());
        // The role matters for a wrong id only: the same bytes mean not_an_archive at the start of
        // a file and bad_header where an entry is due.
        EXPECT_EQ(read_next_header(reader, c.role), c.status);
    }
}

TEST_F(HeaderReader, ExtendedHeadersAreSkippedUpToTheEntryData) {
    HeaderFields one = entry_fields("ONE");
    // The four bytes after the extended data look like an end marker. The reader must follow the
    // sizes and not search for the id, or it would stop here. They are fixed values, not computed
    // from the data, and the header must still read as ok.
    one.extended_headers = {{Bytes(5, 0xEE), {0x60, 0xEA, 0x00, 0x00}}};
    HeaderFields two = entry_fields("TWO");
    // Two in a row show that the chain is followed until a size of 0, and 300 needs both bytes of
    // the size field.
    two.extended_headers = {{Bytes(1, 0x60), {1, 2, 3, 4}}, {Bytes(300, 0x60), {5, 6, 7, 8}}};
    // A header without extended ones ends in a two-byte size of 0; taking that off gives the
    // position just after the header CRC.
    const std::size_t crc_end_one = ovk_test::header_bytes(entry_fields("ONE")).size() - 2;

    ArchiveBuilder builder;
    builder.header(one).raw(Bytes{'D'});
    builder.header(two).raw(Bytes{'E'});
    StreamGuard stream(open_bytes(builder.bytes()));
    HostStream* s = stream.get();
    ArchiveReader reader = unit::reader_over(s);

    ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    // From the CRC's end: the size 5 (2 bytes), the data (5), the four bytes after it, and the
    // closing size 0 (2).
    EXPECT_EQ(host_tell(s), static_cast<int64_t>(crc_end_one + 2 + 5 + 4 + 2));
    // Taking the data byte also moves the stream to the start of the second header.
    EXPECT_EQ(host_get_byte(s), 'D');
    ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
    EXPECT_STREQ(reader.header.name, "TWO");
    EXPECT_EQ(host_tell(s), static_cast<int64_t>(builder.size() - 1));
    EXPECT_EQ(host_get_byte(s), 'E');
}

TEST_F(HeaderReader, StoredNamesAreCutAndFixedUpByHostAndFlags) {
    struct Case {
        const char* what;
        std::uint8_t host_os;
        std::uint8_t flags;
        std::string stored;
        std::string name;
    };
    // Clearing bit 7 turns 0xC1 into 'A' and 0xE2 into 'b'. It has to come before the slashes are
    // turned: 0xAF becomes '/' first and only then a backslash. Flags 0xEF set every bit but 0x10,
    // so that bit alone decides. The literals with 0xAF are split because the 'f' would otherwise
    // be read as a further hex digit. 511 characters and the 0 byte make 512.
    const Case cases[] = {
        {"other host clears bit 7", 2, 0, "\xC1\xE2z", "Abz"},
        {"DOS host keeps bit 7", 0, 0, "\xC1\xE2z", "\xC1\xE2z"},
        {"slash flag turns slashes", 0, 0x10, "a/b/c.txt", "a\\b\\c.txt"},
        {"slashes kept without the flag", 0, 0, "a/b\\c", "a/b\\c"},
        {"slashes kept without the flag, other host", 2, 0xEF, "a/b", "a/b"},
        {"0xAF of another host becomes a backslash", 2, 0x10, "d\xAF" "f", "d\\f"},
        {"0xAF of the DOS host stays", 0, 0x10, "d\xAF" "f", "d\xAF" "f"},
        {"600 characters cut to 511", 0, 0, std::string(600, 'L'), std::string(511, 'L')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderFields fields = entry_fields(c.stored);
        fields.host_os = c.host_os;
        fields.flags = c.flags;
        // The comment follows the name in the header, so a name that ran on past its 0 byte would
        // pick it up.
        fields.comment = "a/comment";
        StreamGuard stream(open_bytes(ovk_test::header_bytes(fields)));
        ArchiveReader reader = unit::reader_over(stream.get());
        ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
        EXPECT_EQ(std::string(reader.header.name), c.name);
    }
}

// Headers that are shorter than their fields, or whose name lies beyond or
// runs to their end, read as if the buffer held 0 after the basic header,
// whatever an earlier, longer header left there.
TEST_F(HeaderReader, ShortHeadersReadMissingBytesAsZeroNotAsEarlierHeaders) {
    // Long enough that its characters lie wherever the short headers below might wrongly look for
    // a name.
    const HeaderFields earlier = entry_fields("XYZLONGNAME-OF-AN-EARLIER-HEADER");

    Bytes fixed_only = ovk_test::basic_header_bytes(entry_fields(""));
    // Drops the 0 bytes of the empty name and comment, leaving the fixed fields alone.
    fixed_only.resize(30);
    Bytes unterminated = fixed_only;
    // Left unzeroed, the buffer would give "ABCLONGNAME-OF-AN-EARLIER-HEADER" here, as ABC covers
    // just XYZ.
    unterminated.insert(unterminated.end(), {'A', 'B', 'C'});
    Bytes name_beyond = fixed_only;
    // The first byte of the basic header is the offset at which the name starts. 35 lies past
    // these 30 bytes, where the earlier header had "NGNAME" and what follows it.
    name_beyond[0] = 35;
    Bytes name_at_end = unterminated;
    // The header is 33 bytes long, so 33 is the first offset outside it.
    name_at_end[0] = 33;
    // Cuts through the time stamp, which takes bytes 8 to 11: its low half 0x20A3 remains and its
    // high half reads as 0.
    const Bytes ten_bytes(fixed_only.begin(), fixed_only.begin() + 10);

    struct Case {
        const char* what;
        Bytes basic;
        std::string name;
        std::uint32_t time_stamp;
        std::uint32_t compressed_size;
        std::uint32_t file_crc;
        std::uint16_t file_mode;
    };
    const Case cases[] = {
        {"name without its 0 byte ends with the header", unterminated, "ABC", example_time, 0x11223344,
         0xDEADBEEF, 0x21},
        {"name starting beyond the header's end is empty", name_beyond, "", example_time, 0x11223344,
         0xDEADBEEF, 0x21},
        {"name starting at the header's end is empty", name_at_end, "", example_time, 0x11223344,
         0xDEADBEEF, 0x21},
        {"10-byte header: the fields past it are 0", ten_bytes, "", example_time & 0xFFFFu, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderFields raw;
        raw.raw_basic_header = c.basic;
        // Both headers go through one reader, with no data between them, so the second read starts
        // where the first ended and meets what the first left in the buffer.
        StreamGuard stream(open_bytes(ArchiveBuilder().header(earlier).header(raw).bytes()));
        ArchiveReader reader = unit::reader_over(stream.get());
        const HeaderInfo& header = reader.header;
        ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
        // Makes sure that the longer name really was read; otherwise the checks below would prove
        // nothing about leftovers.
        ASSERT_STREQ(header.name, "XYZLONGNAME-OF-AN-EARLIER-HEADER");
        ASSERT_EQ(read_next_header(reader, HeaderRole::entry_header), Status::ok);
        EXPECT_EQ(header.header_size, c.basic.size());
        EXPECT_EQ(std::string(header.name), c.name);
        EXPECT_EQ(header.time_stamp, c.time_stamp);
        EXPECT_EQ(header.compressed_size, c.compressed_size);
        EXPECT_EQ(header.file_crc, c.file_crc);
        EXPECT_EQ(header.file_mode, c.file_mode);
    }
}

}  // namespace
