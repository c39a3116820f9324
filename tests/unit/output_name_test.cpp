// Which stored names may be created, relative to the current directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries/output_name.h"
#include "entries/test_extract.h"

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

// The path extracting makes a file at, as the web page is told it: the
// directories and file name, or the outcome that refuses the name.
TEST(OutputName, PathOf) {
    using Parts = std::vector<std::string>;
    struct Case {
        const char* name;
        Parts parts;  // empty: refused with `refusal`
        EntryOutcome refusal;
    };
    const Case cases[] = {
        {"HI.TXT", {"HI.TXT"}, {}},
        {"DIR\\SUB/FILE.C", {"DIR", "SUB", "FILE.C"}, {}},
        {"A\\.\\B", {"A", "B"}, {}},
        {"A\\\\B", {"A", "B"}, {}},
        {"..X\\...", {"..X", "..."}, {}},
        {"..\\UP.TXT", {}, EntryOutcome::unsafe_name},
        {"C:AUTO.BAT", {}, EntryOutcome::unsafe_name},
        {"/etc/passwd", {}, EntryOutcome::unsafe_name},
        {"DIR\\", {}, EntryOutcome::exists},
        {"DIR\\.", {}, EntryOutcome::exists},
        {"", {}, EntryOutcome::not_created},
    };
    for (const Case& c : cases) {
        Parts parts;
        EntryOutcome refusal = EntryOutcome::crc_ok;
        const bool made = output_path_of(c.name, parts, refusal);
        EXPECT_EQ(made, !c.parts.empty()) << c.name;
        if (made) {
            EXPECT_EQ(parts, c.parts) << c.name;
        } else {
            EXPECT_EQ(refusal, c.refusal) << c.name;
        }
    }
}

}  // namespace
