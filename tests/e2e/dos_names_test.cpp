// Names made on DOS on a UTF-8 host: read in the DOS code page for the files
// created and looked up and for the lines printed, and names that cannot
// take over a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Entry;
using test_common::read_file;
using test_common::write_file;

Entry named(const std::string& name, int host_os = 0) {
    Entry entry = ovk_test::make_entry(name, "x", 0);
    entry.header.host_os = static_cast<std::uint8_t>(host_os);
    entry.header.time_stamp = example_time;
    entry.header.file_mode = 0x20;
    return entry;
}

// The part of a listing line after the name and its separator, for an entry
// made by named(); directory_mark is column P.
std::string listing_numbers(int host_os, char directory_mark = ' ') {
    char text[100];
    std::snprintf(text, sizeof text, "         1          1 1.000 01-02-03 04:05:06 %08lX %s B%c0   \n",
                  static_cast<unsigned long>(ovk_test::crc32("x")), host_os == 0 ? "A--W" : "    ", directory_mark);
    return text;
}

// name padded with blanks to width characters; the names here are UTF-8.
std::string padded_utf8(const std::string& name, std::size_t width) {
    std::size_t characters = 0;
    for (const char c : name) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return name + std::string(width > characters ? width - characters : 0, ' ');
}

// The names of the entries in a directory, as bytes.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class DosNames : public ScratchTest {
protected:
    fs::path work = at("work");
    void SetUp() override { fs::create_directories(work); }
    void write_archive(const ovk_test::Bytes& bytes) { write_file(at("arc.ovk"), bytes); }
    RunResult deovk_in_work(const std::string& command, const RunOptions& options = {}) {
        return run_deovk(work, {command, "../arc"}, options);
    }
    std::string opening() const { return banner + archive_opening("../ARC.OVK"); }
};

TEST_F(DosNames, ListedTestedAndExtractedInUtf8) {
    struct Case {
        std::string stored;
        int host_os;
        std::string shown;    // listed and tested: code page 437 carried into UTF-8
        std::string on_disk;  // extracted, and printed so
    };
    const Case cases[] = {
        {"CAF\x90.TXT", 0, "CAFÉ.TXT", "CAFÉ.TXT"},
        // Symbols and box drawing take two and three bytes in UTF-8.
        {"\x9C\xE1\xAB\xC9\xCD\xBB.TXT", 0, "£ß½╔═╗.TXT", "£ß½╔═╗.TXT"},
        // 12 characters in 14 bytes: still on the entry's line.
        {"R\x90SUM\x90S1.TXT", 0, "RÉSUMÉS1.TXT", "RÉSUMÉS1.TXT"},
        // 0xFF is the no-break space of code page 437.
        {"END\xFF", 0, "END\u00A0", "END\u00A0"},
        {"PLAIN.TXT", 0, "PLAIN.TXT", "PLAIN.TXT"},
        // Another host's name loses bit 7 when read and is not converted.
        {"\xC1\xE2" "c.TXT", 2, "Abc.TXT", "ABC.TXT"},
    };
    std::string listing = listing_heading;
    std::string tested;
    std::string extracted;
    std::set<std::string> expected_files;
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    int first_frame = 0;
    for (const Case& c : cases) {
        builder.entry(named(c.stored, c.host_os));
        listing += padded_utf8(c.shown, 12) + " " + listing_numbers(c.host_os);
        tested += "Testing    " + padded_utf8(c.shown, 25) + "  " + frames(2, first_frame) + "CRC OK\n";
        extracted += "Extracting " + padded_utf8(c.on_disk, 25) + (c.host_os == 0 ? "" : "  Binary file!") + "  " +
                     frames(2, first_frame) + "CRC OK\n";
        first_frame += 2;
        expected_files.insert(c.on_disk);
    }
    write_archive(builder.end_marker().bytes());
    const std::string totals = totals_dashes + "     6 files          6          6 1.000 01-02-03 04:05:06\n";
    RunResult result = deovk_in_work("l");
    EXPECT_EQ(result.output, opening() + listing + totals);
    result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + tested + "    6 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + extracted + "    6 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(names_in(work), expected_files);
    EXPECT_EQ(read_file(work / "CAFÉ.TXT"), ovk_test::to_bytes("x"));
}

// The existence check looks for the converted name; letters match without
// regard to case only in ASCII.
TEST_F(DosNames, ExistingUtf8FileMakesTheEntryExist) {
    write_archive(archive_of({named("CAF\x90.TXT")}));
    struct Case {
        std::string on_disk;
        bool exists;
    };
    for (const Case& c : {Case{"CAFÉ.TXT", true}, Case{"cafÉ.txt", true}, Case{"CAFé.TXT", false},
                          Case{"CAF\x90.TXT", false}}) {
        SCOPED_TRACE(c.on_disk);
        fs::remove_all(work);
        fs::create_directories(work);
        write_file(work / c.on_disk, "old");
        const RunResult result = deovk_in_work("e");
        if (c.exists) {
            EXPECT_EQ(result.output, opening() + padded_utf8("CAFÉ.TXT", 25) + " exists, Skipped CAFÉ.TXT\n" +
                                         "    0 file(s)\n" + fatal("Found     1 error(s)!"));
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(names_in(work), std::set<std::string>{c.on_disk});
        } else {
            EXPECT_EQ(result.output,
                      opening() + "Extracting " + padded_utf8("CAFÉ.TXT", 25) + "  " + frames(2) + "CRC OK\n    1 file(s)\n");
            EXPECT_EQ(names_in(work), (std::set<std::string>{c.on_disk, "CAFÉ.TXT"}));
        }
        EXPECT_EQ(read_file(work / c.on_disk), ovk_test::to_bytes("old"));
    }
}

TEST_F(DosNames, CodePageChosenByTheEnvironment) {
    // é ¢ α in code page 437.
    write_archive(archive_of({named("N\x82\x9B\xE0.TXT")}));
    struct Case {
        std::string setting;  // "-": the variable unset
        std::string name;     // 8 characters, whatever their bytes
    };
    for (const Case& c : {Case{"-", "Né¢α.TXT"}, Case{"", "Né¢α.TXT"}, Case{"437", "Né¢α.TXT"},
                          Case{"850", "NéøÓ.TXT"}, Case{"IBM850", "NéøÓ.TXT"}, Case{"866", "NВЫр.TXT"},
                          Case{"raw", "N\x82\x9B\xE0.TXT"}, Case{"RAW", "N\x82\x9B\xE0.TXT"}}) {
        SCOPED_TRACE(c.setting);
        fs::remove_all(work);
        fs::create_directories(work);
        RunOptions options;
        if (c.setting != "-") options.environment = {"DEOVK_CODEPAGE=" + c.setting};
        const RunResult result = deovk_in_work("e", options);
        EXPECT_EQ(result.output,
                  opening() + "Extracting " + c.name + std::string(17, ' ') + "  " + frames(2) + "CRC OK\n    1 file(s)\n");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(names_in(work), std::set<std::string>{c.name});
    }
}

TEST_F(DosNames, UnknownCodePageStopsTheRun) {
    write_archive(archive_of({named("CAF\x90.TXT")}));
    for (const std::string command : {"l", "e"}) {
        const RunResult result = deovk_in_work(command, {.environment = {"DEOVK_CODEPAGE=8500"}});
        EXPECT_EQ(result.output, banner + fatal("Unknown code page in DEOVK_CODEPAGE: 8500"));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(fs::is_empty(work));
    }
}

// A refused entry is reported under its converted name too.
TEST_F(DosNames, RefusalLineShowsTheConvertedName) {
    Entry secret = named("SECR\x8A" "T.TXT");  // è in code page 437
    secret.header.flags = 0x01;
    write_archive(archive_of({secret}));
    RunResult result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + "File is password encrypted, Skipped SECRèT.TXT\n    0 file(s)\n");
    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + "File is password encrypted, Skipped SECRèT.TXT\n    0 file(s)\n" +
                                 fatal("Found     1 error(s)!"));
    EXPECT_TRUE(fs::is_empty(work));
}

// Stored names of 404 bytes that take 1,204 in UTF-8: every path operation
// and every line gets the whole name.
TEST_F(DosNames, LongConvertedNamesAreNotCut) {
    // Four directories of 80 ═ and a file of 80 ─: three bytes each in UTF-8.
    const std::string stored_directory(80, '\xCD');
    const std::string stored_file(80, '\xC4');
    std::string directory_part;
    std::string file_part;
    for (int i = 0; i < 80; ++i) {
        directory_part += "═";
        file_part += "─";
    }
    std::string stored;
    std::string converted;
    fs::path directory = work;
    for (int depth = 0; depth < 4; ++depth) {
        directory /= directory_part;
        stored += stored_directory + "\\";
        converted += directory_part + "\\";
    }
    stored += stored_file;
    converted += file_part;
    fs::create_directories(directory);
    Entry entry = named(stored);
    entry.header.entry_pos = static_cast<std::uint16_t>(stored.size() - stored_file.size());
    write_archive(archive_of({entry}));

    RunResult result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + "Testing    " + converted + "  " + frames(2) + "CRC OK\n    1 file(s)\n");
    result = deovk_in_work("l");
    EXPECT_EQ(result.output, opening() + listing_heading + file_part + "\n             " + listing_numbers(0, '+') +
                                 totals_dashes + "     1 files          1          1 1.000 01-02-03 04:05:06\n");
    result = deovk_in_work("x");
    EXPECT_EQ(result.output, opening() + "Extracting " + converted + "  " + frames(2) + "CRC OK\n    1 file(s)\n");
    EXPECT_EQ(read_file(directory / file_part), ovk_test::to_bytes("x"));
    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + "Extracting " + file_part + "  " + frames(2) + "CRC OK\n    1 file(s)\n");
    EXPECT_EQ(read_file(work / file_part), ovk_test::to_bytes("x"));
}

// On a terminal every control character of a printed name shows as '?', so
// that a name cannot clear the screen or write over its own line; redirected
// output carries the names exactly.
TEST_F(DosNames, ControlCharactersOnATerminal) {
    struct Case {
        std::string stored;
        int host_os;
        // Code page 437, then raw: as redirected, and on a terminal.
        std::string redirected_437, terminal_437, redirected_raw, terminal_raw;
    };
    const Case cases[] = {
        {"ESC\x1B[2J.TXT", 0, "ESC\x1B[2J.TXT", "ESC?[2J.TXT", "ESC\x1B[2J.TXT", "ESC?[2J.TXT"},
        {"CR\rOK.TXT", 0, "CR\rOK.TXT", "CR?OK.TXT", "CR\rOK.TXT", "CR?OK.TXT"},
        {"DEL\x7F.TXT", 0, "DEL\x7F.TXT", "DEL?.TXT", "DEL\x7F.TXT", "DEL?.TXT"},
        // 0x9B loses bit 7 and becomes ESC.
        {"\x9B[1m.TXT", 2, "\x1B[1m.TXT", "?[1m.TXT", "\x1B[1m.TXT", "?[1m.TXT"},
        // Raw, U+009B in UTF-8 and a lone 0x9B are both the 8-bit control CSI.
        {"C1\xC2\x9B" "2J\x9B.TXT", 0, "C1┬¢2J¢.TXT", "C1┬¢2J¢.TXT", "C1\xC2\x9B" "2J\x9B.TXT", "C1?2J?.TXT"},
    };
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    for (const Case& c : cases) builder.entry(named(c.stored, c.host_os));
    write_archive(builder.end_marker().bytes());

    for (const bool raw : {false, true}) {
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(std::string(raw ? "raw" : "437") + (terminal ? ", terminal" : ", redirected"));
            std::string listing = listing_heading;
            std::string tested;
            int first_frame = 0;
            for (const Case& c : cases) {
                const std::string& on_terminal = raw ? c.terminal_raw : c.terminal_437;
                const std::string& shown = terminal ? on_terminal : (raw ? c.redirected_raw : c.redirected_437);
                // The name as shown has as many characters as on the terminal.
                const std::string blanks_12 = padded_utf8(on_terminal, 12).substr(on_terminal.size());
                const std::string blanks_25 = padded_utf8(on_terminal, 25).substr(on_terminal.size());
                listing += shown + blanks_12 + " " + listing_numbers(c.host_os);
                tested += "Testing    " + shown + blanks_25 + "  " + frames(2, first_frame) + "CRC OK\n";
                first_frame += 2;
            }
            RunOptions options;
            options.on_terminal = terminal;
            if (raw) options.environment = {"DEOVK_CODEPAGE=raw"};
            RunResult result = deovk_in_work("l", options);
            const std::string totals = totals_dashes + "     5 files          5          5 1.000 01-02-03 04:05:06\n";
            EXPECT_EQ(result.output, terminal ? as_on_terminal(opening() + listing + totals) : opening() + listing + totals);
            EXPECT_EQ(result.exit_status, 0);
            result = deovk_in_work("t", options);
            const std::string test_output = opening() + tested + "    5 file(s)\n";
            EXPECT_EQ(result.output, terminal ? as_on_terminal(test_output) : test_output);
            EXPECT_EQ(result.exit_status, 0);
        }
    }
}

}  // namespace
}  // namespace e2e
