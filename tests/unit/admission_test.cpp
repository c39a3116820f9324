// Whether an entry can be decoded, the refusal line, and where the next
// header lies past an entry's data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "entries/admission.h"
#include "entries/entry_reading.h"
#include "front/console_report.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

// The first failing test decides the reason, and the program's line names
// it with the whole stored name.
TEST(Admission, FirstFailingTestDecidesTheReasonAndItsPrintedLine) {
    struct Case {
        const char* what;
        uint8_t min_version;
        uint8_t flags;
        int method;
        uint8_t archiver_version;
        int file_type;
        Refusal refusal;
        const char* printed;  // nullptr: admitted
    };
    const Case cases[] = {
        {"plain binary entry", 1, 0, 0, 6, 0, Refusal::none, nullptr},
        {"version 3, method 3, text", 3, 0, 3, 6, 1, Refusal::none, nullptr},
        {"version 4", 4, 0, 0, 6, 0, Refusal::version, "Unsupported version: 4, "},
        {"version 255", 255, 0, 0, 6, 0, Refusal::version, "Unsupported version: 255, "},
        {"encrypted and version 5", 5, 0x01, 9, 1, 2, Refusal::version, "Unsupported version: 5, "},
        {"encrypted", 1, 0x01, 0, 6, 0, Refusal::encrypted, "File is password encrypted, "},
        {"encrypted, method 9, type 2", 0, 0xFF, 9, 6, 2, Refusal::encrypted, "File is password encrypted, "},
        {"every flag but encryption", 0, 0xFE, 0, 6, 0, Refusal::none, nullptr},
        {"method 4 of writer version 1", 1, 0, 4, 1, 0, Refusal::method, "Unsupported method: 4, "},
        {"method 4 of writer version 2", 1, 0, 4, 2, 0, Refusal::none, nullptr},
        {"method 4 of writer version 0", 1, 0, 4, 0, 0, Refusal::none, nullptr},
        {"method 5", 1, 0, 5, 6, 0, Refusal::method, "Unsupported method: 5, "},
        {"method 255 and type 3", 1, 0, 255, 6, 3, Refusal::method, "Unsupported method: 255, "},
        {"type 2", 1, 0, 0, 6, 2, Refusal::file_type, "Unsupported file type: 2, "},
        {"type 255", 1, 0, 1, 6, 255, Refusal::file_type, "Unsupported file type: 255, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderInfo header;
        std::strcpy(header.name, "DIR\\NAME.TXT");
        header.entry_pos = 4;
        header.min_version = c.min_version;
        header.flags = c.flags;
        header.method = c.method;
        header.archiver_version = c.archiver_version;
        header.file_type = c.file_type;
        header.compressed_size = 7;

        EXPECT_EQ(refusal_of(header), c.refusal);
        EXPECT_EQ(can_decode(header), c.printed == nullptr);
        if (c.printed != nullptr) {
            unit::ConsoleCapture capture;
            DosCodePage code_page;
            host_load_code_page(nullptr, code_page);
            ConsoleReport(code_page).entry_refused(header, c.refusal);
            EXPECT_EQ(capture.text(), std::string(c.printed) + "Skipped DIR\\NAME.TXT\n");
        }
    }
}

// An entry that is not decoded is passed over by its whole stored size,
// taken as unsigned; never backwards.
TEST(Admission, SkippingMovesForwardByTheSizeTakenAsUnsigned) {
    struct Case {
        uint32_t compressed_size;
        int64_t position;
    };
    const Case cases[] = {
        {0, 10},
        {90, 100},
        {0x80000000u, 10 + 0x80000000LL},
        {0xFFFFFFFFu, 10 + 0xFFFFFFFFLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compressed_size);
        EXPECT_EQ(header_after_skipping(10, c.compressed_size), c.position);
    }
}

}  // namespace
