// Whether an entry can be decoded, the refusal line, and moving the archive
// past an entry's data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "entries/admission.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using unit::StreamGuard;

class Admission : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = unit::put_file(dir_, "arc.bin", std::vector<std::uint8_t>(100, 0x55));
    }
    // The archive open and standing at an entry's data, at position 10.
    HostStream* open_at_data() {
        HostStream* stream = host_open(path_.c_str(), OpenMode::read);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(host_seek(stream, 10, seek_from_start), 0);
        return stream;
    }
    test_common::ScratchDir dir_;
    std::string path_;
};

TEST_F(Admission, FirstFailingTestDecidesThePrintedReasonAndTheDataIsSkipped) {
    struct Case {
        const char* what;
        uint8_t min_version;
        uint8_t flags;
        int method;
        uint8_t archiver_version;
        int file_type;
        const char* printed;  // nullptr: admitted
    };
    const Case cases[] = {
        {"plain binary entry", 1, 0, 0, 6, 0, nullptr},
        {"version 3, method 3, text", 3, 0, 3, 6, 1, nullptr},
        {"version 4", 4, 0, 0, 6, 0, "Unsupported version: 4, "},
        {"version 255", 255, 0, 0, 6, 0, "Unsupported version: 255, "},
        {"encrypted and version 5", 5, 0x01, 9, 1, 2, "Unsupported version: 5, "},
        {"encrypted", 1, 0x01, 0, 6, 0, "File is password encrypted, "},
        {"encrypted, method 9, type 2", 0, 0xFF, 9, 6, 2, "File is password encrypted, "},
        {"every flag but encryption", 0, 0xFE, 0, 6, 0, nullptr},
        {"method 4 of writer version 1", 1, 0, 4, 1, 0, "Unsupported method: 4, "},
        {"method 4 of writer version 2", 1, 0, 4, 2, 0, nullptr},
        {"method 4 of writer version 0", 1, 0, 4, 0, 0, nullptr},
        {"method 5", 1, 0, 5, 6, 0, "Unsupported method: 5, "},
        {"method 255 and type 3", 1, 0, 255, 6, 3, "Unsupported method: 255, "},
        {"type 2", 1, 0, 0, 6, 2, "Unsupported file type: 2, "},
        {"type 255", 1, 0, 1, 6, 255, "Unsupported file type: 255, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamGuard archive(open_at_data());
        ArchiveReader reader = unit::reader_over(archive.get());
        HeaderInfo& header = reader.header;
        std::strcpy(header.name, "DIR\\NAME.TXT");
        header.entry_pos = 4;
        header.min_version = c.min_version;
        header.flags = c.flags;
        header.method = c.method;
        header.archiver_version = c.archiver_version;
        header.file_type = c.file_type;
        header.compressed_size = 7;

        unit::ConsoleCapture capture;
        const bool admitted = admit_entry(reader);
        const std::string printed = capture.text();
        if (c.printed == nullptr) {
            EXPECT_TRUE(admitted);
            EXPECT_EQ(printed, "");
            EXPECT_EQ(host_tell(archive.get()), 10);
        } else {
            EXPECT_FALSE(admitted);
            EXPECT_EQ(printed, std::string(c.printed) + "Skipped DIR\\NAME.TXT\n");
            EXPECT_EQ(host_tell(archive.get()), 17);
        }
    }
}

TEST_F(Admission, SkippingMovesForwardByTheSizeTakenAsUnsigned) {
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
        StreamGuard archive(open_at_data());
        ArchiveReader reader = unit::reader_over(archive.get());
        reader.header.compressed_size = c.compressed_size;
        skip_entry_data(reader);
        EXPECT_EQ(host_tell(archive.get()), c.position);
    }
}

}  // namespace
