// Listing archives end to end: the command line, the archive pass, the
// listing lines and every message that ends a run.
#include <gtest/gtest.h>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Bytes;
using ovk_test::Entry;
using test_common::write_file;

// Adds nothing of its own: at() and deovk() come from ScratchTest. Each test lays out its own
// files and compares the whole output text, so one space out of place in a column fails it.
class Listing : public ScratchTest {};

// What listing example_archive() prints after the opening. The ratio is packed size over original
// size, here 3 / 3 = 1.000, and the totals line repeats the sums in the same columns.
const std::string example_listing =
    listing_heading +
    "HI.TXT                3          3 1.000 01-02-03 04:05:06 ED6F7A7A A--W T 0   \n" +
    totals_dashes +
    "     1 files          3          3 1.000 01-02-03 04:05:06\n";

// A lone argument is taken as an archive to list, and the command letter works in either case, so
// all three command lines must give the same text.
TEST_F(Listing, ExampleArchiveByCommandAndByLoneArgument) {
    write_file(at("arc.ovk"), example_archive());
    // The name on disk is lower case; DOS names match it without regard to case.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"l", "arc"}, {"L", "Arc"}, {"arc"}}) {
        SCOPED_TRACE(arguments.back());
        const RunResult result = deovk(arguments);
        EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + example_listing);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.errors, "");
    }
}

TEST_F(Listing, ArchiveNameForms) {
    std::filesystem::create_directories(at("old.dir"));
    write_file(at("old.dir/arc.ovk"), example_archive());
    write_file(at("plain"), example_archive());
    write_file(at("e.ovk"), example_archive());
    struct Case {
        std::string argument;
        std::string shown;
    };
    // The shown name is upper-cased and keeps the separator as typed. ".OVK" is added when the
    // last part of the path has no dot, so the dot in "old.dir" does not count. A trailing dot
    // asks for a name without extension and is dropped: "plain." opens the file "plain". A lone
    // "e" is an archive name here, although it is a command letter when an archive follows.
    for (const Case& c : {Case{"old.dir\\arc", "OLD.DIR\\ARC.OVK"}, Case{"old.dir/arc", "OLD.DIR/ARC.OVK"},
                          Case{"plain.", "PLAIN"}, Case{"e", "E.OVK"}}) {
        SCOPED_TRACE(c.argument);
        const RunResult result = deovk({c.argument});
        EXPECT_EQ(result.output, banner + archive_opening(c.shown) + example_listing);
        EXPECT_EQ(result.exit_status, 0);
    }
}

// The heading is expected only once there is an entry to list. With no entries the original size
// is 0, and the ratio must come out as 0.000 instead of a division by zero.
TEST_F(Listing, EmptyArchiveHasNoHeading) {
    write_file(at("arc.ovk"), archive_of({}));
    RunResult result = deovk({"l", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + totals_dashes +
                                 "     0 files          0          0 0.000 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);
    result = deovk({"t", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + "    0 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Listing, ModificationDateOnlyFromVersionSix) {
    const std::uint32_t created = ovk_test::dos_time_stamp(1999, 12, 31, 23, 59, 58);
    const std::uint32_t modified = ovk_test::dos_time_stamp(2024, 2, 29, 12, 0, 0);
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        ovk_test::HeaderFields main = ovk_test::main_header_fields("ARC.OVK", created);
        // In the main header this field carries the modification time stamp, not a size. It is set
        // for both versions, so that version 5 shows it being ignored.
        main.compressed_size = modified;
        main.archiver_version = static_cast<std::uint8_t>(version);
        write_file(at("arc.ovk"), ArchiveBuilder().main_header(main).end_marker().bytes());
        const std::string dates = version == 5
            ? "Archive created: 1999-12-31 23:59:58\n"
            : "Archive created: 1999-12-31 23:59:58, modified: 2024-02-29 12:00:00\n";
        // The totals line carries the modification date where one is shown, and otherwise the
        // creation date.
        const std::string totals_date = version == 5 ? "99-12-31 23:59:58" : "24-02-29 12:00:00";
        EXPECT_EQ(deovk({"l", "arc"}).output,
                  banner + "Processing archive: ARC.OVK\n" + dates + totals_dashes +
                      "     0 files          0          0 0.000 " + totals_date + "\n");
    }
}

// One entry line per column feature: name widths, directory parts, other
// hosts, flags, types and methods.
TEST_F(Listing, EntryColumns) {
    // Builds an entry whose data are `compressed` zero bytes, whatever the method. That is enough
    // because listing neither decodes the data nor checks them against file_crc; they only have to
    // be there to be skipped. Fields left alone keep their defaults, which is why several lines
    // below show a CRC of 00000000.
    auto entry = [](std::string name, int method, std::uint32_t compressed, std::uint32_t original) {
        Entry e;
        e.header.name = std::move(name);
        e.header.method = static_cast<std::uint8_t>(method);
        e.header.compressed_size = compressed;
        e.header.original_size = original;
        e.header.time_stamp = example_time;
        e.data.assign(compressed, 0);
        return e;
    };
    // Twelve characters are the longest name that still shares a line with its columns. 456 / 1000
    // gives 0.456, the short CRC is padded to 00001A2B, and mode 0x21 shows as A--R. The two flags
    // appear as the * after the attributes and the G after the method.
    Entry twelve = entry("ABCDEFGH.TXT", 1, 456, 1000);
    twelve.header.file_crc = 0x1A2B;
    twelve.header.file_mode = 0x21;
    twelve.header.flags = 0x20 | 0x01;  // B column and encrypted
    // One character more than fits: the name takes a line of its own and the columns follow on the
    // next, indented as if under a name. Mode 0x27 sets all four attributes, and the two flags
    // show as VX at the end of the line.
    Entry thirteen = entry("ABCDEFGHI.TXT", 4, 1, 3);
    thirteen.header.file_type = 3;
    thirteen.header.file_mode = 0x27;
    thirteen.header.flags = 0x04 | 0x08;
    Entry in_directory = entry("DIR\\SUB\\FILE.C", 2, 2, 3);
    // Offset of the file name within the stored path: "DIR\SUB\" is 8 characters long, so the
    // listing shows FILE.C and marks the dropped directory with a + before the method. Type 9 has
    // no letter and shows as ?.
    in_directory.header.entry_pos = 8;
    in_directory.header.file_type = 9;
    Entry foreign = entry("unix.sh", 3, 1500, 1000);
    // With this host the mode is not read as DOS attributes, so that column stays blank; 0x1ED is
    // octal 755. A zero time stamp is printed as it unpacks, with month and day 0 in 1980, and the
    // ratio may exceed 1, here 1500 / 1000.
    foreign.header.host_os = 2;
    foreign.header.file_mode = 0x1ED;
    foreign.header.file_type = 4;
    foreign.header.time_stamp = 0;
    Entry empty = entry("EMPTY", 0, 0, 0);
    empty.header.file_type = 2;
    write_file(at("arc.ovk"), archive_of({twelve, thirteen, in_directory, foreign, empty}));

    // The totals are sums over the five entries: 1000 + 3 + 3 + 1000 + 0 = 2006 and 456 + 1 + 2 +
    // 1500 + 0 = 1959. Their ratio is taken from the sums, 1959 / 2006 = 0.977, not averaged over
    // the lines.
    const RunResult result = deovk({"l", "arc"});
    EXPECT_EQ(result.output,
              banner + archive_opening("ARC.OVK") + listing_heading +
                  "ABCDEFGH.TXT       1000        456 0.456 01-02-03 04:05:06 00001A2B A--R*B 1G  \n"
                  "ABCDEFGHI.TXT\n"
                  "                      3          1 0.333 01-02-03 04:05:06 00000000 ASHR D 4 VX\n"
                  "FILE.C                3          2 0.667 01-02-03 04:05:06 00000000 ---W ?+2   \n"
                  "unix.sh            1000       1500 1.500 80-00-00 00:00:00 00000000      V 3   \n"
                  "EMPTY                 0          0 0.000 01-02-03 04:05:06 00000000 ---W ? 0   \n" +
                  totals_dashes + "     5 files       2006       1959 0.977 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Listing, ArchiveAfterLeadingData) {
    // Leading data that holds a header id whose header fails its CRC, and a
    // 0x60 right before the real header's id.
    Bytes leading(3000, 0x41);
    leading[100] = 0x60;
    leading[101] = 0xEA;
    leading[102] = 0x10;
    // The file then holds 0x60 0x60 0xEA at this point. A search that drops both bytes after a
    // failed match on the first 0x60 would step over the real id.
    leading.back() = 0x60;
    ArchiveBuilder builder;
    builder.leading_data(leading);
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time)).entry(example_entry()).end_marker();
    write_file(at("arc.ovk"), builder.bytes());
    const RunResult result = deovk({"arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + example_listing);
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Listing, CommandLine) {
    write_file(at("arc.ovk"), example_archive());
    struct Case {
        std::vector<std::string> arguments;
        std::string after_banner;
        int status;
    };
    // The banner comes first in every case. Help asked for by giving no arguments is a success,
    // while the same text after too many arguments is an error.
    const std::vector<Case> cases = {
        {{}, help_text, 0},
        {{"e", "a", "b"}, help_text, 1},
        {{"xy", "arc"}, fatal("Bad DEOVK command: xy"), 1},
        {{"q", "arc"}, fatal("Bad DEOVK command: q"), 1},
        {{"", "arc"}, fatal("Bad DEOVK command: "), 1},
        // The command is refused before the archive is looked for.
        {{"Q", "missing"}, fatal("Bad DEOVK command: Q"), 1},
    };
    for (const Case& c : cases) {
        // An empty argument list has no first element to name the case by.
        SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
        const RunResult result = deovk(c.arguments);
        EXPECT_EQ(result.output, banner + c.after_banner);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.errors, "");
    }
}

// The main header with the last three bytes of its CRC and extended header
// size missing.
Bytes main_header_cut_short() {
    // No end marker is added, so the cut falls inside the header itself. Its id is still in place,
    // so the run must end with a read error and not with "is not an OVK archive".
    Bytes bytes = ArchiveBuilder().main_header(ovk_test::main_header_fields("ARC.OVK", example_time)).bytes();
    bytes.resize(bytes.size() - 3);
    return bytes;
}

TEST_F(Listing, MessagesThatEndTheRun) {
    struct Case {
        std::string what;
        Bytes archive;
        std::string after_opening;  // what follows "Processing archive" (and the dates)
        // True where the main header was read whole: the dates are printed before the next header
        // is looked at, so they precede the message.
        bool has_dates;
    };
    // The entry header is followed by neither data nor an end marker; the run has to end at the
    // header, before either is needed.
    auto with_entry_header = [](const ovk_test::HeaderFields& fields) {
        return ArchiveBuilder().main_header(ovk_test::main_header_fields("ARC.OVK", example_time))
            .header(fields).bytes();
    };
    ovk_test::HeaderFields wrong_crc = example_entry().header;
    wrong_crc.header_crc = 0x12345678;
    ovk_test::HeaderFields wrong_id = example_entry().header;
    wrong_id.header_id = 0xEA61;
    ovk_test::HeaderFields too_long = example_entry().header;
    // One more than the longest size accepted.
    too_long.header_size = 2601;
    // Every byte could begin a header id, but 0xEA never follows.
    Bytes not_archive(30000, 0x60);
    Bytes cut = example_archive();
    // The entry stays whole, so its line is printed before the missing marker ends the run.
    cut.resize(cut.size() - 4);  // no end marker

    const std::vector<Case> cases = {
        {"no header in the searched range", not_archive, fatal("ARC.OVK is not an OVK archive"), false},
        {"file too short to search", Bytes{0x60, 0xEA}, fatal("ARC.OVK is not an OVK archive"), false},
        {"end marker as main header", Bytes{0x60, 0xEA, 0, 0, 0, 0, 0, 0}, fatal("Invalid comment header"), false},
        {"entry header with a wrong id", with_entry_header(wrong_id), fatal("Bad header"), true},
        {"entry header longer than 2600", with_entry_header(too_long), fatal("Bad header"), true},
        {"entry header CRC", with_entry_header(wrong_crc), fatal("Header CRC error!"), true},
        {"archive ends before the end marker", cut, listing_heading +
             "HI.TXT                3          3 1.000 01-02-03 04:05:06 ED6F7A7A A--W T 0   \n" +
             fatal("Can't read file or unexpected end of file"), true},
        {"main header cut short", main_header_cut_short(),
         fatal("Can't read file or unexpected end of file"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(at("arc.ovk"), c.archive);
        const RunResult result = deovk({"l", "arc"});
        const std::string opening = c.has_dates ? archive_opening("ARC.OVK") : "Processing archive: ARC.OVK\n";
        EXPECT_EQ(result.output, banner + opening + c.after_opening);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "");
    }
}

// A name on disk that only begins with the archive's name, in any case, is
// another file: it is never read in the archive's place.
TEST_F(Listing, ArchiveNameMatchesWholeNamesOnly) {
    write_file(at("DEMO.OVK.BAK"), example_archive());
    RunResult result = deovk({"l", "demo.ovk"});
    EXPECT_EQ(result.output, banner + fatal("Can't open DEMO.OVK"));
    EXPECT_EQ(result.exit_status, 1);

    // Beside it, the archive spelled in another case is the one listed,
    // though the longer name comes first in byte order.
    write_file(at("demo.ovk"), archive_of({}));
    result = deovk({"l", "demo.ovk"});
    EXPECT_EQ(result.output, banner + archive_opening("DEMO.OVK") + totals_dashes +
                                 "     0 files          0          0 0.000 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(Listing, ArchiveThatCannotBeOpened) {
    // A directory with the right name is found on disk but is no archive; it must give the same
    // message as a name that does not exist.
    std::filesystem::create_directories(at("folder.ovk"));
    for (const std::string name : {"missing", "folder"}) {
        SCOPED_TRACE(name);
        const RunResult result = deovk({"l", name});
        std::string upper = name;
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(result.output, banner + fatal("Can't open " + upper + ".OVK"));
        EXPECT_EQ(result.exit_status, 1);
    }
}

}  // namespace
}  // namespace e2e
