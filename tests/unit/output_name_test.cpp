// Which stored names may be created, relative to the current directory.
#include <gtest/gtest.h>

#include "entries/output_name.h"

namespace {

TEST(OutputName, StaysInCurrentDirectory) {
    struct Case {
        const char* name;
        bool stays;
    };
    const Case cases[] = {
        {"HI.TXT", true},
        {"DIR\\SUB\\FILE.C", true},
        {"dir/file", true},
        {"DIR\\..X.TXT", true},
        {"...", true},
        {"A\\.\\B", true},
        {"\\CONFIG.SYS", false},
        {"/etc/passwd", false},
        {"C:AUTO.BAT", false},
        {"DIR\\NAME:STREAM", false},
        {"..\\UP.TXT", false},
        {"../up.txt", false},
        {"..", false},
        {"DIR\\..", false},
        {"DIR\\..\\..\\X", false},
        {"DIR/../X", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stays_in_current_directory(c.name), c.stays) << c.name;
    }
}

}  // namespace
