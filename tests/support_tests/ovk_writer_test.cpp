// The archive writer: the example archive byte for byte, the CRC-32, every
// override for broken headers, and entries of every method.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovk_reader.h"
#include "ovk_writer.h"
#include "reference_decoder.h"

namespace ovk_test {
namespace {

// Checks the code that builds archives, from checksums and time stamps through single headers to
// complete archives. Expected bytes are written out by hand where the layout matters; other tests
// write with ArchiveBuilder and read back with read_archive. HeaderFields carries the values in
// both directions, and its optional overrides let a test produce headers that contradict
// themselves. ArchiveBuilder appends its parts in the order of the calls, so the order of a call
// chain is the order of the bytes.
TEST(Crc32, KnownValuesAndIncrementalFeeding) {
    EXPECT_EQ(crc32(Bytes{}), 0x00000000u);
    // This is the standard check value of CRC-32 for the nine digits.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(Bytes{0x68, 0x69, 0x0A}), 0xED6F7A7Au);
    // The second argument is the finished CRC of the bytes before, so data can be fed in pieces.
    // The CRC of no bytes is 0, which is why starting from crc32("") changes nothing.
    EXPECT_EQ(crc32("6789", crc32("12345")), 0xCBF43926u);
    EXPECT_EQ(crc32("123456789", crc32("")), 0xCBF43926u);
}

TEST(Crc32, RunsOfZerosAsByteByByte) {
    for (const std::size_t count : {0u, 1u, 2u, 7u, 4096u, 100001u}) {
        SCOPED_TRACE(count);
        const Bytes zeros(count, 0);
        EXPECT_EQ(crc32_of_zeros(count), crc32(zeros));
        // The same must hold when the zeros follow other data, that is, when the start value is
        // not 0.
        EXPECT_EQ(crc32_of_zeros(count, crc32("hi\n")), crc32(zeros, crc32("hi\n")));
    }
    // Checked against a constant, because comparing it with crc32 would need a buffer of
    // 3,000,000,000 bytes.
    EXPECT_EQ(crc32_of_zeros(3000000000u), 0x38356B12u);
}

TEST(DosTimeStamp, PacksEveryField) {
    // From the top: 7 bits for the year minus 1980, 4 for the month, 5 each for day and hour, 6
    // for the minute and 5 for half the seconds. Here 21 << 25 gives 0x2A000000, month and day add
    // 0x430000, and the time adds 0x2000 + 0xA0 + 3.
    EXPECT_EQ(dos_time_stamp(2001, 2, 3, 4, 5, 6), 0x2A4320A3u);
    EXPECT_EQ(dos_time_stamp(1980, 0, 0, 0, 0, 0), 0u);
    // All fields are at their largest. The 59 seconds are stored as 29, so the odd second is lost.
    EXPECT_EQ(dos_time_stamp(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du);
}

// A main header, one stored text entry HI.TXT holding "hi\n", the end marker.
TEST(ArchiveBuilder, ReproducesTheExampleArchive) {
    const Bytes expected = {
        0x60, 0xEA, 0x27, 0x00,                                      // id, basic header size 39
        0x1E, 0x06, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,              //
        0xA3, 0x20, 0x43, 0x2A,                                      // creation
        0xA3, 0x20, 0x43, 0x2A,                                      // modification
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,                                      //
        0x41, 0x52, 0x43, 0x2E, 0x4F, 0x56, 0x4B, 0x00,              // ARC.OVK
        0x00,                                                        // empty comment
        0x2E, 0x60, 0x88, 0x1B,                                      // header CRC
        0x00, 0x00,                                                  // no extended header
        0x60, 0xEA, 0x26, 0x00,                                      // id, basic header size 38
        0x1E, 0x06, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,              //
        0xA3, 0x20, 0x43, 0x2A,                                      // time stamp
        0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,              // sizes
        0x7A, 0x7A, 0x6F, 0xED,                                      // file CRC
        0x00, 0x00, 0x20, 0x00, 0x00, 0x00,                          // entry_pos, file_mode
        0x48, 0x49, 0x2E, 0x54, 0x58, 0x54, 0x00,                    // HI.TXT
        0x00,                                                        // empty comment
        0xA3, 0xD5, 0xFF, 0xF8,                                      // header CRC
        0x00, 0x00,                                                  // no extended header
        0x68, 0x69, 0x0A,                                            // data
        0x60, 0xEA, 0x00, 0x00,                                      // end marker
    };
    // Guards the hand-typed table: 49 bytes of main header, 48 of entry header, 3 of data and 4 of
    // end marker. A header is its basic part, 39 or 38 bytes, plus 4 for id and size, 4 for the
    // CRC and 2 for the closing zero.
    ASSERT_EQ(expected.size(), 104u);

    const std::uint32_t when = dos_time_stamp(2001, 2, 3, 4, 5, 6);
    // make_entry fills in the sizes and the CRC of the data; the fields set below are the ones
    // that must differ from its defaults to match the table.
    Entry entry = make_entry("HI.TXT", "hi\n", 0);
    entry.header.file_type = 1;
    entry.header.time_stamp = when;
    entry.header.file_mode = 0x20;

    ArchiveBuilder archive;
    archive.main_header(main_header_fields("ARC.OVK", when)).entry(entry).end_marker();
    EXPECT_EQ(archive.bytes(), expected);
}

// The overrides, on a header whose basic header is the two raw bytes AA BB.
TEST(HeaderBytes, OverridesForBrokenHeaders) {
    // The header CRC covers the basic header alone. A changed id or size field therefore leaves it
    // as it is, and the cases can share this value.
    const std::uint32_t crc = crc32(Bytes{0xAA, 0xBB});
    // The CRC is stored with its lowest byte first.
    const auto crc_byte = [crc](int i) { return static_cast<std::uint8_t>(crc >> (8 * i)); };
    const Bytes crc_bytes = {crc_byte(0), crc_byte(1), crc_byte(2), crc_byte(3)};
    // head is taken by value, so the bytes are appended to a copy that becomes the result.
    const auto with_crc = [&](Bytes head, const Bytes& tail) {
        head.insert(head.end(), crc_bytes.begin(), crc_bytes.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(HeaderFields&);
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](HeaderFields&) {}, with_crc({0x60, 0xEA, 0x02, 0x00, 0xAA, 0xBB}, {0x00, 0x00})},
        {"header id", [](HeaderFields& f) { f.header_id = 0xEA61; },
         with_crc({0x61, 0xEA, 0x02, 0x00, 0xAA, 0xBB}, {0x00, 0x00})},
        {"size field", [](HeaderFields& f) { f.header_size = 2601; },
         with_crc({0x60, 0xEA, 0x29, 0x0A, 0xAA, 0xBB}, {0x00, 0x00})},
        {"header CRC", [](HeaderFields& f) { f.header_crc = 0x01020304; },
         {0x60, 0xEA, 0x02, 0x00, 0xAA, 0xBB, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00}},
        {"extended headers",
         [](HeaderFields& f) {
             // An extended header is written as a 16-bit size, its bytes and its four CRC bytes,
             // and a size of 0 ends the list. The size counts the bytes without the CRC: 5 for the
             // first and 1 for the second. The CRC bytes are written as given, even when they do
             // not fit the data.
             f.extended_headers = {{{1, 2, 3, 4, 5}, {6, 7, 8, 9}}, {{0xEE}, {0, 0, 0, 0}}};
         },
         with_crc({0x60, 0xEA, 0x02, 0x00, 0xAA, 0xBB},
                  {0x05, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x01, 0x00, 0xEE, 0, 0, 0, 0, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        HeaderFields fields;
        fields.name = "ignored, the raw basic header wins";
        fields.raw_basic_header = Bytes{0xAA, 0xBB};
        c.change(fields);
        EXPECT_EQ(header_bytes(fields), c.expected) << c.what;
    }
}

TEST(HeaderBytes, NameStartsAtFirstHeaderSizeAndKeepsAnyByte) {
    HeaderFields fields;
    // The fixed fields end at offset 30. A first header size of 34 moves the name to offset 34,
    // and the four bytes between are filled with zeros.
    fields.first_header_size = 34;
    fields.name = std::string("A\xC1/\\", 4);
    fields.comment = "c";
    const Bytes basic = basic_header_bytes(fields);
    const Bytes tail(basic.begin() + 30, basic.end());
    EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, 'A', 0xC1, '/', '\\', 0, 'c', 0}));
}

TEST(HeaderBytes, EveryFieldSurvivesAWriteAndARead) {
    HeaderFields fields;
    fields.first_header_size = 30;
    fields.archiver_version = 1;
    fields.min_version = 4;
    fields.host_os = 2;
    fields.flags = 0x35;
    // Several values lie outside what the encoders use, such as method 9 and file type 200;
    // neither the writer nor the reader may reject or adjust them.
    fields.method = 9;
    fields.file_type = 200;
    fields.unused_7 = 0x77;
    fields.time_stamp = 0x11223344;
    // No data follows this header, so the compressed size must be 0 for the reader to find the end
    // marker right behind it.
    fields.compressed_size = 0;
    fields.original_size = 0x80000001;
    fields.file_crc = 0xDEADBEEF;
    fields.entry_pos = 0xFFFF;
    fields.file_mode = 0x1234;
    fields.unused_28 = {0x28, 0x29};
    fields.name = "DIR/\xAF" "NAME";
    fields.comment = "a comment";
    fields.extended_headers = {{{1, 2, 3}, {4, 5, 6, 7}}};

    ArchiveBuilder archive;
    archive.main_header(main_header_fields("M")).header(fields).end_marker();
    const ReadArchive read = read_archive(archive.bytes());
    ASSERT_EQ(read.entries.size(), 1u);
    const HeaderFields& got = read.entries[0].header;
    // Comparing the written forms covers all the fields at once, including the unused bytes and
    // the extended header.
    EXPECT_EQ(header_bytes(got), header_bytes(fields));
    // The reader must stop exactly at the end of the archive, with no byte left over or skipped.
    EXPECT_EQ(read.end_offset, archive.size());
}

TEST(MakeEntry, FillsSizesAndCrcForEveryMethod) {
    std::string plain;
    for (int i = 0; i < 3000; ++i) {
        // The lines repeat after 97, which gives methods 1 to 4 long matches and makes the size
        // bound below easy to reach.
        plain += "line " + std::to_string(i % 97) + "\n";
    }
    for (int method = 0; method <= 4; ++method) {
        const Entry entry = make_entry("F", plain, method);
        EXPECT_EQ(entry.header.method, method);
        EXPECT_EQ(entry.header.original_size, plain.size());
        EXPECT_EQ(entry.header.compressed_size, entry.data.size());
        EXPECT_EQ(entry.header.file_crc, crc32(plain));
        EXPECT_EQ(reference_decode(method, entry.data, plain.size()), to_bytes(plain)) << "method " << method;
        if (method != 0) {
            EXPECT_LT(entry.data.size(), plain.size() / 3) << "method " << method;
        }
    }
    EXPECT_THROW(make_entry("F", plain, 5), std::invalid_argument);
}

TEST(ArchiveBuilder, LeadingDataAndRawBytesGoWhereTheyAreAppended) {
    // The junk contains the header id 60 EA at its second byte, right after a lone 60, so it looks
    // like the start of a header without being one.
    const Bytes junk = {0x60, 0x60, 0xEA, 0x01};
    ArchiveBuilder archive;
    archive.leading_data(junk).main_header(main_header_fields("A")).end_marker().raw(junk);
    const Bytes& bytes = archive.bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), junk);
    // The end marker is four bytes long and lies just before the four raw bytes at the end.
    EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end() - 4), Bytes(kEndMarker.begin(), kEndMarker.end()));
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), junk);
    // The span skips the four leading bytes, so the reader starts at the main header.
    EXPECT_EQ(read_archive(std::span(bytes).subspan(4)).main.name, "A");
}

}  // namespace
}  // namespace ovk_test
