// The command front end: bounded copies, case conversion, the archive name,
// the command letter, the progress indicator and the fatal exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fatal_exit.h"
#include "front/command_line.h"
#include "front/messages.h"
#include "front/run_state.h"
#include "unit_helpers.h"

namespace {

TEST(CopyBounded, CopiesAtMostCapacityLessOneAndAlwaysTerminates) {
    struct Case {
        std::string source;
        int capacity;
        std::string copied;
    };
    const Case cases[] = {
        {"abc", 10, "abc"},
        {"abc", 4, "abc"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {"abc", 0, ""},
        {"", 5, ""},
        {std::string(600, 'n'), 512, std::string(511, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source.size() << " characters, capacity " << c.capacity);
        char destination[700];
        std::memset(destination, '#', sizeof destination);
        copy_bounded(destination, c.source.c_str(), c.capacity);
        EXPECT_EQ(std::string(destination), c.copied);
        EXPECT_EQ(destination[c.copied.size() + 1], '#') << "wrote past the terminator";
    }
}

TEST(UpcaseInPlace, OnlyLettersAToZChange) {
    char text[] = "az AZ 09 `{@[ \xE1\x80\xFF mixed.Ovk";
    upcase_in_place(text);
    EXPECT_STREQ(text, "AZ AZ 09 `{@[ \xE1\x80\xFF MIXED.OVK");
}

TEST(DirectoryPrefixLength, EndsAfterTheRightmostSeparatorOfAnyKind) {
    struct Case {
        const char* path;
        std::size_t length;
    };
    const Case cases[] = {
        {"", 0},          {"arc", 0},       {"a\\b", 2},        {"c:arc", 2},
        {"a/b", 2},       {"dir\\", 4},     {"a/b\\c:d", 6},    {"a:b/c\\d.e", 6},
        {"x\\y/z", 4},    {"\\", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directory_prefix_length(c.path), c.length);
    }
}

TEST(NormaliseArchiveName, UpperCaseWithTheDefaultExtensionWhenTheLastComponentHasNoDot) {
    struct Case {
        std::string argument;
        std::string name;
    };
    const Case cases[] = {
        {"arc", "ARC.OVK"},
        {"arc.", "ARC"},
        {"arc.zip", "ARC.ZIP"},
        {"Arc.Ovk", "ARC.OVK"},
        {"old.dir\\arc", "OLD.DIR\\ARC.OVK"},
        {"c:arc", "C:ARC.OVK"},
        {"a/b.d/arc", "A/B.D/ARC.OVK"},
        {"dir\\", "DIR\\.OVK"},
        {"", ".OVK"},
        {"e", "E.OVK"},
        {"a.b\\c.", "A.B\\C"},
        // Cut to 511 characters before the extension rule.
        {std::string(600, 'a'), std::string(511, 'A') + ".OVK"},
        {std::string(511, 'a') + ".zip", std::string(511, 'A') + ".OVK"},
        {std::string(511, 'a') + ".", std::string(511, 'A') + ".OVK"},
        {std::string(510, 'a') + ".", std::string(510, 'A')},
        {std::string(509, 'a') + ".z", std::string(509, 'A') + ".Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.size() > 40 ? std::to_string(c.argument.size()) + " characters" : c.argument);
        run = RunState{};
        normalise_archive_name(c.argument.c_str());
        EXPECT_EQ(std::string(run.archive_name), c.name);
    }
    run = RunState{};
}

TEST(ParseCommand, AcceptsExactlyOneOfELTXInEitherCase) {
    struct Case {
        const char* argument;
        char command;
    };
    const Case cases[] = {
        {"e", 'E'}, {"E", 'E'}, {"l", 'L'}, {"L", 'L'}, {"t", 'T'}, {"T", 'T'},
        {"x", 'X'}, {"X", 'X'}, {"xy", 0},  {"q", 0},   {"", 0},    {"-x", 0},
        {"\xE5", 0}, {"ee", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(parse_command(c.argument), c.command);
    }
}

TEST(TickProgress, FramesTurnInOrderAndEachIsBackedOver) {
    run = RunState{};
    unit::ConsoleCapture capture;
    for (int i = 0; i < 5; ++i) {
        tick_progress();
    }
    EXPECT_EQ(capture.text(), "(|)\b\b\b(/)\b\b\b(-)\b\b\b(\\)\b\b\b(|)\b\b\b");
    EXPECT_EQ(run.progress_index, 1);
    run = RunState{};
}

TEST(FatalError, StartsOnANewLineAndEndsTheRunWithStatusOne) {
    EXPECT_FATAL(fatal_error(message::bad_command, "xy"), "^\nBad DEOVK command: xy\n$");
    EXPECT_FATAL(fatal_error(message::bad_header), "^\nBad header\n$");
    EXPECT_FATAL(
        {
            run.error_count = 12;
            fatal_error(message::errors_found);
        },
        "^\nFound    12 error\\(s\\)!\n$");
    EXPECT_FATAL(open_or_die("/nonexistent-dir/NOPE.OVK", "rb"), "^\nCan't open /nonexistent-dir/NOPE.OVK\n$");
}

}  // namespace
