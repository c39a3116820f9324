// The command front end: the archive name, the command letter, the messages
// of failures, the fatal message and the exit status of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fatal_exit.h"
#include "front/command_line.h"
#include "front/messages.h"
#include "front/run.h"
#include "host/ascii_text.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

// The expected length counts the separator itself, so it is also the index where the last
// component begins. In a/b\c:d the separators stand at 1, 3 and 5, which gives 6. A name without
// one gives 0, and a path that ends in one gives its whole length.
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

// A dot counts only in the last component: old.dir\arc still gets .OVK. A dot at the very end
// means no extension and is itself removed. Since the cut comes first, 511 letters and ".zip" lose
// the dot and get .OVK, while 510 letters and "." keep it as character 511 and end as the bare
// 510. The longest result is 511 + 4 characters and the terminator, 516 bytes.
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
        char name[archive_name_capacity];
        // Filled with a visible byte so that the terminator has to come from the call; in a zeroed
        // buffer a missing one would go unnoticed.
        std::memset(name, '#', sizeof name);
        normalise_archive_name(c.argument.c_str(), name);
        EXPECT_EQ(std::string(name), c.name);
    }
}

// The argument has to be a single letter, so "ee" and "xy" fail although they start with a valid
// one. The byte E5 is 'e' (65 hex) with its top bit set: a parser that dropped that bit would
// wrongly accept it.
TEST(ParseCommand, AcceptsExactlyOneOfELTXInEitherCase) {
    struct Case {
        const char* argument;
        std::optional<Command> command;
    };
    const Case cases[] = {
        {"e", Command::extract}, {"E", Command::extract}, {"l", Command::list},
        {"L", Command::list},    {"t", Command::test},    {"T", Command::test},
        {"x", Command::extract_with_paths}, {"X", Command::extract_with_paths},
        {"xy", std::nullopt},    {"q", std::nullopt},     {"", std::nullopt},
        {"-x", std::nullopt},    {"\xE5", std::nullopt},  {"ee", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(parse_command(c.argument), c.command);
    }
}

// What fatal_error prints for a message: a line end, the text, a line end.
std::string printed_by_fatal_error(const char* format, const char* argument, int32_t error_count, int& status) {
    // The capture has to exist before the call, or the message would go past it. The text is the
    // return value, so the exit status goes back through the reference.
    unit::ConsoleCapture capture;
    status = fatal_error(format, argument, error_count);
    return capture.text();
}

// The argument "%s%n%d" must come out unchanged: used as a format itself, it would make the print
// read and write through arguments that were never passed. The error count is right-aligned in
// five columns, so 12 follows "Found " after three more spaces.
TEST(FatalError, StartsOnANewLinePrintsTheArgumentAsDataAndReturnsStatusOne) {
    struct Case {
        const char* format;
        const char* argument;
        int32_t error_count;
        const char* printed;
    };
    const Case cases[] = {
        {message::bad_command, "xy", 0, "\nBad DEOVK command: xy\n"},
        {message::bad_command, "%s%n%d", 0, "\nBad DEOVK command: %s%n%d\n"},
        {message::bad_header, "", 0, "\nBad header\n"},
        {message::errors_found, "", 12, "\nFound    12 error(s)!\n"},
        {message::unknown_code_page, "XYZ", 0, "\nUnknown code page in DEOVK_CODEPAGE: XYZ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // Starts at 0 so that the 1 expected below can only come from the call.
        int status = 0;
        EXPECT_EQ(printed_by_fatal_error(c.format, c.argument, c.error_count, status), c.printed);
        EXPECT_EQ(status, 1);
    }
}

TEST(MessageOf, EveryFailureHasItsTextAndTheArchiveNameWhereItNamesAFile) {
    struct Case {
        Status status;
        const char* printed;  // by fatal_error with the archive's name
    };
    const Case cases[] = {
        {Status::cannot_open, "\nCan't open A.OVK\n"},
        {Status::not_an_archive, "\nA.OVK is not an OVK archive\n"},
        {Status::invalid_comment_header, "\nInvalid comment header\n"},
        {Status::bad_header, "\nBad header\n"},
        {Status::header_crc_error, "\nHeader CRC error!\n"},
        {Status::read_error, "\nCan't read file or unexpected end of file\n"},
        {Status::write_error, "\nCan't write file. Disk full?\n"},
        {Status::out_of_memory, "\nOut of memory\n"},
        {Status::bad_huffman_code, "\nBad Huffman code\n"},
    };
    // With ok as 0 and the values running on without gaps, cancelled minus 1 is the number of
    // failures between them, here nine. A Status added before cancelled then stops the build until
    // it has a row.
    static_assert(std::size(cases) == static_cast<std::size_t>(Status::cancelled) - 1,
                  "one row for each Status but ok and cancelled, which is never reported");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        int status = 0;
        EXPECT_EQ(printed_by_fatal_error(message_of(c.status), "A.OVK", 0, status), c.printed);
    }
    // The two that are no failures give an empty string and not a null pointer, which EXPECT_STREQ
    // tells apart.
    EXPECT_STREQ(message_of(Status::ok), "");
    EXPECT_STREQ(message_of(Status::cancelled), "");
}

// The only way the run still ends from within: a heap that runs out.
TEST(EndRunOutOfMemory, PrintsTheMessageAndEndsTheProcessWithStatusOne) {
    // The pattern is anchored at both ends, so anything else printed before or after the message
    // fails the test.
    EXPECT_FATAL(end_run_out_of_memory(), "^\nOut of memory\n$");
}

// Writes small archives for whole runs of the tool. GoogleTest builds a new fixture for each test,
// so no two tests share dir_ or the files in it.
class RunDeovk : public ::testing::Test {
protected:
    // An archive of the scratch directory holding HI.TXT; its stored CRC
    // does not match when crc_matches is false.
    std::string put_archive(const std::string& name, bool crc_matches) {
        ovk_test::Entry entry = ovk_test::make_entry("HI.TXT", "hi\n", 0);
        if (!crc_matches) {
            // Flipping one bit makes the stored CRC differ from the right one whatever its value.
            // It is done before the entry goes to the builder, so the archive carries the changed
            // value while the data stays intact.
            entry.header.file_crc ^= 1u;
        }
        const ovk_test::Bytes bytes = ovk_test::ArchiveBuilder()
                                          .main_header(ovk_test::main_header_fields("ARC.OVK"))
                                          .entry(entry)
                                          .end_marker()
                                          .bytes();
        return unit::put_file(dir_, name, bytes);
    }
    test_common::ScratchDir dir_;
};

// The run hands its exit status back to its caller instead of ending the
// process, whatever it came to.
TEST_F(RunDeovk, ReturnsTheExitStatusAfterTheLastLineItPrints) {
    const std::string good = put_archive("good.ovk", true);
    const std::string bad_crc = put_archive("bad.ovk", false);
    const std::string no_archive = unit::put_file(dir_, "none.ovk", ovk_test::Bytes(100, 'z'));
    // The run reports the name in upper case, so the expected message needs an upper-case copy;
    // no_archive itself stays as it was for the argument. Its name already has an extension, so
    // none is added.
    std::string no_archive_name = no_archive;
    upcase_in_place(no_archive_name.data());
    struct Case {
        const char* what;
        // These pointers do not own their text: the strings good, bad_crc and no_archive must
        // outlive the table. The first entry is the program's name, so "no arguments" is a count
        // of 1.
        std::vector<const char*> arguments;
        int status;
        std::string last_lines;
    };
    const Case cases[] = {
        {"no arguments: the help", {"deovk"}, 0, "Nowhereland\n"},
        {"too many arguments: the help", {"deovk", "l", "a", "b"}, 1, "Nowhereland\n"},
        {"bad command", {"deovk", "q", "arc"}, 1, "\nBad DEOVK command: q\n"},
        {"archive that cannot be opened", {"deovk", "l", "/nonexistent-dir/nope"}, 1,
         "\nCan't open /NONEXISTENT-DIR/NOPE.OVK\n"},
        {"file that is no archive", {"deovk", no_archive.c_str()}, 1,
         "\n" + no_archive_name + " is not an OVK archive\n"},
        {"test without errors", {"deovk", "t", good.c_str()}, 0, "CRC OK\n    1 file(s)\n"},
        {"test with a CRC error", {"deovk", "t", bad_crc.c_str()}, 1,
         "CRC error!\n    1 file(s)\n\nFound     1 error(s)!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps one run's output out of the next one's comparison.
        unit::ConsoleCapture capture;
        // Unlike the argv of main, the vector has no null pointer after its last entry, so the run
        // has to go by the count.
        const int status = run_deovk(static_cast<int>(c.arguments.size()), c.arguments.data());
        const std::string printed = capture.text();
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(printed.starts_with("DEOVK (Demo version) ")) << printed;
        EXPECT_TRUE(printed.ends_with(c.last_lines)) << printed;
    }
}

}  // namespace
