// Texts of the listing: the ratio, the date, the attributes, the bare name,
// and the line of one entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "archive/header_format.h"
#include "entries/listing.h"
#include "front/console_report.h"
#include "unit_helpers.h"

namespace {

// The expected values are the quotient in thousandths, rounded to the nearest: 2 / 3 is 666.67, so
// 667. An original size of 0 gives 0 instead of a division by zero. For large sizes the table
// fixes the result of the integer scaling, not the exact quotient: 2147483647 / 3000 would be
// 715827882, but 3000 scaled down to 3 and halved to 1 leaves 1073741823.
TEST(CompressionRatio, ThousandthsRounded) {
    struct Case {
        // Both sizes are 64 bits wide so that rows such as 6000000000 / 12000000000 reach the
        // function untruncated.
        uint64_t compressed;
        uint64_t original;
        uint64_t ratio;
    };
    const Case cases[] = {
        {456, 1000, 456},
        {1, 3, 333},
        {2, 3, 667},
        {1500, 1000, 1500},
        {3, 3, 1000},
        {0, 1000, 0},
        {12345, 0, 0},
        {0, 0, 0},
        {300000000, 600000000, 500},
        {2147000000, 2147000000, 1000},          // the rounding sum would overflow:
        {2147483647, 3000, 1073741823},          // both are halved first
        {214748364, 429496728, 500},             // the largest size still scaled by 10
        {70000, 1000, 70000},                    // above 65.535: not wrapped
        {2000000000, 1, 0},                      // the original scales down to 0
        // Sizes of 2^31 and more, and totals beyond 32 bits, are never negative.
        {3000000000, 3000000000, 1000},
        {1500000000, 3000000000, 500},
        {4294967295, 4294967295, 1000},
        {3000000000, 10000000, 300000},
        {6000000000, 12000000000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.compressed << " / " << c.original);
        EXPECT_EQ(compression_ratio(c.compressed, c.original), c.ratio);
    }
}

TEST(FormatDateTime, FieldsArePrintedAsStoredWithoutChecks) {
    struct Case {
        // The date is in the high half, the time in the low half. 0x2A43 splits into year 21 (from
        // 1980), month 2, day 3; 0x20A3 into hour 4, minute 5 and 3 two-second units, printed as
        // 06. With all bits set the fields reach 2107, 15, 31, 31, 63 and 62, and are printed
        // although no such date exists.
        uint32_t time_stamp;
        const char* text;
    };
    const Case cases[] = {
        {0, "1980-00-00 00:00:00"},
        {0x2A4320A3, "2001-02-03 04:05:06"},
        {0xFFFFFFFF, "2107-15-31 31:63:62"},
        {0x0021FFFF, "1980-01-01 31:63:62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[date_text_capacity];
        // With no zero byte left in the buffer beforehand, the terminator that the comparison
        // relies on has to come from the function.
        std::memset(buffer, '#', sizeof buffer);
        format_date_time(buffer, c.time_stamp);
        EXPECT_STREQ(buffer, c.text);
    }
}

// Four bits decide the text: 0x20 gives A, 0x04 S, 0x02 H, and 0x01 R, with W in its place when
// clear. 0xFFD8 sets every bit except these four and still reads as ---W.
TEST(FormatAttributes, LettersOfTheArchiveSystemHiddenAndReadOnlyBits) {
    struct Case {
        uint16_t file_mode;
        const char* text;
    };
    const Case cases[] = {
        {0x21, "A--R"}, {0x00, "---W"}, {0x27, "ASHR"}, {0x18, "---W"},
        {0x02, "--HW"}, {0x04, "-S-W"}, {0xFFD8, "---W"}, {0xFFFF, "ASHR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[attribute_text_capacity];
        std::memset(buffer, '#', sizeof buffer);
        format_attributes(buffer, c.file_mode);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(ListingText, BareNameStaysWithinTheName) {
    HeaderInfo header;
    std::strcpy(header.name, "DIR\\SUB\\FILE.TXT");
    struct Case {
        // An offset into the 16-character name. 16 lands on the terminator, larger values also
        // give an empty text, and negative ones give the whole name.
        int16_t entry_pos;
        const char* bare;
    };
    const Case cases[] = {
        {0, "DIR\\SUB\\FILE.TXT"}, {8, "FILE.TXT"}, {15, "T"}, {16, ""},
        {17, ""}, {32767, ""}, {-1, "DIR\\SUB\\FILE.TXT"}, {-32768, "DIR\\SUB\\FILE.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_pos);
        header.entry_pos = c.entry_pos;
        EXPECT_STREQ(bare_name(header), c.bare);
    }
}

// A 12-character name still shares the line with its columns; a 13-character one pushes them to
// the next line. With host 2 the attribute column stays blank, although the same mode 0x21 prints
// A--R for host 0.
TEST(ListingText, EntryLinesShowEveryColumnAndLongNamesStandAlone) {
    struct Case {
        const char* what;
        const char* name;
        int16_t entry_pos;
        uint8_t host_os;
        uint8_t flags;
        int method;
        int file_type;
        uint16_t file_mode;
        uint32_t file_crc;
        std::string line;
    };
    const Case cases[] = {
        {"the example entry", "HI.TXT", 0, 0, 0, 0, 1, 0x20, 0xED6F7A7A,
         "HI.TXT                3          3 1.000 01-02-03 04:05:06 ED6F7A7A A--W T 0   \n"},
        {"12 characters, a directory, every flag", "D/ABCDEFGH.TXT", 2, 0, 0xFF, 4, 3, 0x21, 0x1A2B,
         "ABCDEFGH.TXT          3          3 1.000 01-02-03 04:05:06 00001A2B A--R*D+4GVX\n"},
        {"13 characters, another host", "THIRTEEN_CHAR", 0, 2, 0, 1, 9, 0x21, 0,
         "THIRTEEN_CHAR\n                      3          3 1.000 01-02-03 04:05:06 00000000      ? 1   \n"},
    };
    // Totals beyond 32 bits: the sums must not wrap.
    ListingTotals totals{0xFFFFFFFFu, 0x1FFFFFFFFu};
    DosCodePage code_page;
    host_load_code_page(nullptr, code_page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderInfo header;
        std::strcpy(header.name, c.name);
        header.entry_pos = c.entry_pos;
        header.host_os = c.host_os;
        header.flags = c.flags;
        header.method = c.method;
        header.file_type = c.file_type;
        header.file_mode = c.file_mode;
        header.file_crc = c.file_crc;
        // The stamp and both sizes are the same for every row, so the lines differ only in the
        // name and the columns from the CRC on.
        header.time_stamp = 0x2A4320A3;
        header.compressed_size = 3;
        header.original_size = 3;
        // The capture has to exist before the line is printed, or the text would miss it.
        unit::ConsoleCapture capture;
        print_listing_line(header, code_page);
        totals.add(header);
        EXPECT_EQ(capture.text(), c.line);
    }
    // Three entries of 3 bytes add 9. The braces make the expected sum 64 bits wide; in 32 bits it
    // would itself wrap to 8.
    EXPECT_EQ(totals.original, uint64_t{0xFFFFFFFF} + 9);
    EXPECT_EQ(totals.compressed, uint64_t{0x1FFFFFFFF} + 9);
}

}  // namespace
