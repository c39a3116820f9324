// Testing and extracting stored entries end to end: the console lines, the
// files left behind with their bytes, dates and permissions, and the errors
// counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::ArchiveBuilder;
using ovk_test::Bytes;
using ovk_test::Entry;
using test_common::local_seconds;
using test_common::read_file;
using test_common::write_file;

Bytes bytes_of(const std::string& text) { return ovk_test::to_bytes(text); }


struct stat stat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// deovk runs in scratch/work, so that a name that escapes upwards would land
// in the scratch directory itself, where the tests look for it.
class Extract : public ScratchTest {
protected:
    fs::path work = at("work");
    void SetUp() override { fs::create_directories(work); }
    void write_archive(const Bytes& bytes) { write_file(at("arc.ovk"), bytes); }
    RunResult deovk_in_work(const std::string& command) { return run_deovk(work, {command, "../arc"}); }
    std::string opening() const { return banner + archive_opening("../ARC.OVK"); }
};

TEST_F(Extract, ExampleArchive) {
    write_archive(example_archive());
    RunResult result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + testing("HI.TXT") + frames(2) + "CRC OK\n    1 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(fs::is_empty(work));

    for (const std::string command : {"e", "x"}) {
        SCOPED_TRACE(command);
        fs::remove_all(work);
        fs::create_directories(work);
        result = deovk_in_work(command);
        EXPECT_EQ(result.output, opening() + extracting("HI.TXT") + frames(2) + "CRC OK\n    1 file(s)\n");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.errors, "");
        // Looked at before the file is read, which may change its access time.
        const struct stat info = stat_of(work / "HI.TXT");
        EXPECT_EQ(info.st_mtime, local_seconds(2001, 2, 3, 4, 5, 6));
        EXPECT_EQ(info.st_atime, local_seconds(2001, 2, 3, 4, 5, 6));
        EXPECT_NE(info.st_mode & S_IWUSR, 0u);
        EXPECT_EQ(read_file(work / "HI.TXT"), bytes_of("hi\r\n"));
    }
}

TEST_F(Extract, ExistingFilesAreNeverOverwritten) {
    write_archive(archive_of({stored("HI.TXT", "new\n"), stored("README.TXT", "new\n"), stored("LINK", "new\n")}));
    write_file(work / "HI.TXT", "old");
    write_file(work / "readme.txt", "old");  // DOS names match without regard to case
    fs::create_symlink("nowhere", work / "LINK");  // a dangling link counts too
    const RunResult result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + padded("HI.TXT") + " exists, Skipped HI.TXT\n" +
                                 padded("README.TXT") + " exists, Skipped README.TXT\n" +
                                 padded("LINK") + " exists, Skipped LINK\n" +
                                 "    0 file(s)\n" + fatal("Found     3 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(work / "HI.TXT"), bytes_of("old"));
    EXPECT_EQ(read_file(work / "readme.txt"), bytes_of("old"));
    EXPECT_FALSE(fs::exists(work / "README.TXT"));
    EXPECT_FALSE(fs::exists(at("nowhere")));
    EXPECT_FALSE(fs::exists(work / "nowhere"));
}

TEST_F(Extract, NamesOutsideTheCurrentDirectoryAreRefused) {
    Entry up_by_bare_name = stored("DIR\\..\\UP.TXT", "e");
    up_by_bare_name.header.entry_pos = 4;  // the bare name is ..\UP.TXT
    write_archive(archive_of({stored("\\CONFIG.SYS", "a"), stored("/ETC.TXT", "b"), stored("C:AUTO.BAT", "c"),
                              stored("..\\UP.TXT", "d"), up_by_bare_name}));
    fs::create_directories(work / "DIR");
    for (const std::string command : {"x", "e"}) {
        SCOPED_TRACE(command);
        const RunResult result = deovk_in_work(command);
        // The first four names have no directory part recorded (entry_pos 0),
        // so e refuses them as x does; the last escapes through its bare name.
        const std::string last = command == "x" ? "DIR\\..\\UP.TXT" : "..\\UP.TXT";
        EXPECT_EQ(result.output, opening() +
                                     "Can't open \\CONFIG.SYS\nCan't open /ETC.TXT\nCan't open C:AUTO.BAT\n"
                                     "Can't open ..\\UP.TXT\nCan't open " + last + "\n    0 file(s)\n" +
                                     fatal("Found     5 error(s)!"));
        EXPECT_EQ(result.exit_status, 1);
    }
    EXPECT_TRUE(fs::is_empty(work / "DIR"));
    for (const char* name : {"UP.TXT", "ETC.TXT", "CONFIG.SYS", "C:AUTO.BAT", "AUTO.BAT"}) {
        EXPECT_FALSE(fs::exists(at(name))) << name;
        EXPECT_FALSE(fs::exists(work / name)) << name;
    }
}

TEST_F(Extract, DirectoriesOfStoredPaths) {
    Entry in_directory = stored("DIR\\SUB\\FILE.TXT", "data");
    in_directory.header.entry_pos = 8;
    Entry dotted = stored("DIR\\..X.TXT", "dots");
    dotted.header.entry_pos = 4;
    write_archive(archive_of({in_directory, dotted}));

    // x: the directories must exist; none is created.
    RunResult result = deovk_in_work("x");
    EXPECT_EQ(result.output, opening() + "Can't open DIR\\SUB\\FILE.TXT\nCan't open DIR\\..X.TXT\n" +
                                 "    0 file(s)\n" + fatal("Found     2 error(s)!"));
    EXPECT_TRUE(fs::is_empty(work));

    // Existing directories are found without regard to case.
    fs::create_directories(work / "dir" / "Sub");
    result = deovk_in_work("x");
    EXPECT_EQ(result.output, opening() + extracting("DIR\\SUB\\FILE.TXT") + frames(2) + "CRC OK\n" +
                                 extracting("DIR\\..X.TXT") + frames(2, 2) + "CRC OK\n    2 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work / "dir" / "Sub" / "FILE.TXT"), bytes_of("data"));
    EXPECT_EQ(read_file(work / "dir" / "..X.TXT"), bytes_of("dots"));

    // e: the bare names, in the current directory.
    fs::remove_all(work / "dir");
    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + extracting("FILE.TXT") + frames(2) + "CRC OK\n" +
                                 extracting("..X.TXT") + frames(2, 2) + "CRC OK\n    2 file(s)\n");
    EXPECT_EQ(read_file(work / "FILE.TXT"), bytes_of("data"));
    EXPECT_EQ(read_file(work / "..X.TXT"), bytes_of("dots"));
}

// A directory or file on disk whose name only begins with a stored
// component, in any case, is another one: a file is never put into it nor
// skipped for it. The longer names come first in byte order, so that they
// would be taken over the true match beside them.
TEST_F(Extract, NamesOnDiskThatOnlyBeginWithTheStoredOneAreOthers) {
    struct Case {
        std::string stored;
        std::vector<std::string> directories;
        std::vector<std::string> files;
        std::string landed;  // where the file is made; "" when it is refused
    };
    for (const Case& c : {Case{"SUB\\F.TXT", {"SUBX"}, {}, ""}, Case{"SUB\\F.TXT", {"SUBX", "sub"}, {}, "sub/F.TXT"},
                          Case{"SUBX\\F.TXT", {"sub"}, {}, ""}, Case{"F.TXT", {}, {"F.TXT.BAK"}, "F.TXT"}}) {
        SCOPED_TRACE(c.stored + " landing at " + c.landed);
        fs::remove_all(work);
        fs::create_directories(work);
        std::set<std::string> expected_tree;
        for (const std::string& directory : c.directories) {
            fs::create_directories(work / directory);
            expected_tree.insert(directory);
        }
        for (const std::string& file : c.files) {
            write_file(work / file, "old");
            expected_tree.insert(file);
        }
        write_archive(archive_of({stored(c.stored, "new")}));
        const RunResult result = deovk_in_work("x");
        if (c.landed.empty()) {
            EXPECT_EQ(result.output, opening() + "Can't open " + c.stored + "\n    0 file(s)\n" +
                                         fatal("Found     1 error(s)!"));
            EXPECT_EQ(result.exit_status, 1);
        } else {
            EXPECT_EQ(result.output, opening() + extracting(c.stored) + frames(2) + "CRC OK\n    1 file(s)\n");
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(read_file(work / c.landed), bytes_of("new"));
            expected_tree.insert(c.landed);
        }
        std::set<std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(work)) {
            tree.insert(fs::relative(entry.path(), work).string());
        }
        EXPECT_EQ(tree, expected_tree);
        for (const std::string& file : c.files) {
            EXPECT_EQ(read_file(work / file), bytes_of("old")) << file;
        }
    }
}

// Names are matched without regard to case against what the directory held
// and what the run itself made in it: a file made by the run exists for the
// entries after it, in whatever case they name it, and a directory reached
// under several spellings is one directory. Of several directories that
// differ only in case, the one spelled as stored is taken, otherwise the
// first in byte order.
TEST_F(Extract, NamesMatchWhatTheRunMadeAndDirectoriesOfAnySpelling) {
    for (const char* directory : {"Sub", "twin", "TWIN", "Twin"}) {
        fs::create_directories(work / directory);
    }
    write_archive(archive_of({stored("A.TXT", "first"), stored("a.txt", "second"), stored("SUB\\ONE.TXT", "one"),
                              stored("sub\\One.Txt", "again"), stored("sUB\\TWO.TXT", "two"),
                              stored("tWIN\\X.TXT", "x"), stored("twin\\X.TXT", "y"), stored("Twin\\x.txt", "z"),
                              stored("TWIN\\x.TXT", "w")}));
    int ticks = 0;
    const auto extracted = [&ticks](const std::string& name) {
        const std::string line = extracting(name) + frames(2, ticks) + "CRC OK\n";
        ticks += 2;
        return line;
    };
    const auto skipped = [](const std::string& name) { return padded(name) + " exists, Skipped " + name + "\n"; };
    std::string expected = opening();
    expected += extracted("A.TXT");
    expected += skipped("a.txt");
    expected += extracted("SUB\\ONE.TXT");
    expected += skipped("sub\\One.Txt");
    expected += extracted("sUB\\TWO.TXT");
    expected += extracted("tWIN\\X.TXT");
    expected += extracted("twin\\X.TXT");
    expected += extracted("Twin\\x.txt");
    expected += skipped("TWIN\\x.TXT");
    const RunResult result = deovk_in_work("x");
    EXPECT_EQ(result.output, expected + "    6 file(s)\n" + fatal("Found     3 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);

    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        if (entry.is_regular_file()) {
            const Bytes content = read_file(entry.path());
            files.insert(fs::relative(entry.path(), work).string() + "=" + std::string(content.begin(), content.end()));
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{"A.TXT=first", "Sub/ONE.TXT=one", "Sub/TWO.TXT=two", "TWIN/X.TXT=x",
                                            "twin/X.TXT=y", "Twin/x.txt=z"}));
}

// Letters fold at both ends of the alphabet, whichever side is in upper
// case, and nothing else folds: '@' '[' '`' '{', the bytes beside the
// letters, differ from each other by the same bit as a letter's two cases.
// The archive's name, upper-cased from the argument, is found so too.
TEST_F(Extract, CaseFoldingAtTheEndsOfTheAlphabet) {
    fs::create_directories(at("az"));
    write_file(at("az") / "za.ovk", archive_of({stored("AZ.TXT", "1"), stored("za.txt", "2"), stored("@[1.TXT", "3"),
                                                stored("`{2.TXT", "4")}));
    write_file(at("az") / "z`.ovk", example_archive());
    for (const char* name : {"az.txt", "ZA.TXT", "`{1.txt", "@[2.txt"}) {
        write_file(work / name, "old");
    }
    const auto skipped = [](const std::string& name) { return padded(name) + " exists, Skipped " + name + "\n"; };
    RunResult result = run_deovk(work, {"x", "../az/za"});
    EXPECT_EQ(result.output, banner + archive_opening("../AZ/ZA.OVK") + skipped("AZ.TXT") + skipped("za.txt") +
                                 extracting("@[1.TXT") + frames(2) + "CRC OK\n" + extracting("`{2.TXT") +
                                 frames(2, 2) + "CRC OK\n" + "    2 file(s)\n" + fatal("Found     2 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
    for (const char* name : {"az.txt", "ZA.TXT", "`{1.txt", "@[2.txt"}) {
        EXPECT_EQ(read_file(work / name), bytes_of("old")) << name;
    }
    EXPECT_EQ(read_file(work / "@[1.TXT"), bytes_of("3"));
    EXPECT_EQ(read_file(work / "`{2.TXT"), bytes_of("4"));

    result = run_deovk(work, {"l", "../az/z@"});
    EXPECT_EQ(result.output, banner + fatal("Can't open ../AZ/Z@.OVK"));
    EXPECT_EQ(result.exit_status, 1);
}

// The date and the mode are set through the file just written, before it is
// closed. With a umask that gives new files no write permission, an
// unprivileged user could not open such a file by its name again; the file
// still gets its stored date, and the owner may write it unless the entry
// is read-only.
TEST_F(Extract, DatesAndModesUnderAReadOnlyUmask) {
    RunOptions options{.umask = 0222};
    if (geteuid() == 0) {
        // Root may write anything: the run goes as the unprivileged user
        // nobody, with a copy of deovk that it may run and a work directory
        // of its own.
        options.user_id = 65534;
        options.program = at("deovk").string();
        fs::copy_file(DEOVK_BINARY, options.program);
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(scratch.path(), readable);
        fs::permissions(options.program, readable);
        ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
    }
    Entry read_only = stored("RO.TXT", "ro");
    read_only.header.file_mode = 0x21;
    Entry other_host = stored("OTHER.BIN", "other");
    other_host.header.host_os = 2;
    write_archive(archive_of({stored("RW.TXT", "rw"), read_only, other_host}));
    fs::permissions(at("arc.ovk"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);

    const RunResult result = run_deovk(work, {"x", "../arc"}, options);
    EXPECT_EQ(result.output, opening() + extracting("RW.TXT") + frames(2) + "CRC OK\n" + extracting("RO.TXT") +
                                 frames(2, 2) + "CRC OK\n" + "Extracting " + padded("OTHER.BIN") +
                                 "  Binary file!  " + frames(2) + "CRC OK\n" + "    3 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    struct Case {
        const char* name;
        const char* content;
        mode_t mode;
    };
    // Created as 0444 by the umask; entries of other hosts keep that.
    for (const Case& c : {Case{"RW.TXT", "rw", 0644}, Case{"RO.TXT", "ro", 0444}, Case{"OTHER.BIN", "other", 0444}}) {
        SCOPED_TRACE(c.name);
        const struct stat info = stat_of(work / c.name);
        EXPECT_EQ(info.st_mtime, local_seconds(2001, 2, 3, 4, 5, 6));
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(read_file(work / c.name), bytes_of(c.content));
    }
}

TEST_F(Extract, RefusedEntriesAndCrcErrors) {
    Entry secret = stored("SECRET.TXT", "secret");
    secret.header.flags = 0x01;
    Entry bad = stored("BAD.TXT", "damaged");
    bad.header.file_crc ^= 1;
    bad.header.time_stamp = ovk_test::dos_time_stamp(2010, 6, 7, 8, 9, 10);
    Entry newer = stored("NEW.BIN", "x");
    newer.header.min_version = 4;
    write_archive(archive_of({secret, bad, newer, stored("GOOD.TXT", "good")}));

    const std::string refusals[2] = {"File is password encrypted, Skipped SECRET.TXT\n",
                                     "Unsupported version: 4, Skipped NEW.BIN\n"};
    RunResult result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + refusals[0] + testing("BAD.TXT") + frames(2) + "CRC error!\n" +
                                 refusals[1] + testing("GOOD.TXT") + frames(2, 2) + "CRC OK\n" +
                                 "    2 file(s)\n" + fatal("Found     1 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);

    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + refusals[0] + extracting("BAD.TXT") + frames(2) + "CRC error!\n" +
                                 refusals[1] + extracting("GOOD.TXT") + frames(2, 2) + "CRC OK\n" +
                                 "    2 file(s)\n" + fatal("Found     3 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
    // The damaged file stays, with its date.
    EXPECT_EQ(read_file(work / "BAD.TXT"), bytes_of("damaged"));
    EXPECT_EQ(stat_of(work / "BAD.TXT").st_mtime, local_seconds(2010, 6, 7, 8, 9, 10));
    EXPECT_FALSE(fs::exists(work / "SECRET.TXT"));
    EXPECT_FALSE(fs::exists(work / "NEW.BIN"));
}

TEST_F(Extract, EntriesOfOtherHosts) {
    Entry binary = stored("readme.bin", "\xC1\x0A");
    binary.header.host_os = 2;
    binary.header.file_mode = 0x21;  // not carried over for other hosts
    Entry text = stored("notes.txt", "\xC1\x0A", 1);
    text.header.host_os = 2;
    Entry dos_text = stored("DOS.TXT", "x\r\ny\xE9\n", 1);
    write_archive(archive_of({binary, text, dos_text}));

    RunResult result = deovk_in_work("t");
    EXPECT_EQ(result.output, opening() + testing("readme.bin") + frames(2) + "CRC OK\n" + testing("notes.txt") +
                                 frames(2, 2) + "CRC OK\n" + testing("DOS.TXT") + frames(2) + "CRC OK\n" +
                                 "    3 file(s)\n");

    result = deovk_in_work("e");
    EXPECT_EQ(result.output, opening() + "Extracting " + padded("README.BIN") + "  Binary file!  " + frames(2) +
                                 "CRC OK\n" + extracting("NOTES.TXT") + frames(2, 2) + "CRC OK\n" +
                                 extracting("DOS.TXT") + frames(2) + "CRC OK\n" + "    3 file(s)\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(work / "README.BIN"), bytes_of("\xC1\x0A"));
    // Text of other hosts loses bit 7; every LF becomes CR LF, also after a CR.
    EXPECT_EQ(read_file(work / "NOTES.TXT"), bytes_of("\x41\r\n"));
    EXPECT_EQ(read_file(work / "DOS.TXT"), bytes_of("x\r\r\ny\xE9\r\n"));
    EXPECT_NE(stat_of(work / "README.BIN").st_mode & S_IWUSR, 0u);
}

// A compressed text entry of another host reaches its writer in blocks far
// larger than a stored one's: bit 7 is cleared in every byte of them, and
// each LF, 0x8A included once cleared, is written as CR LF. The CRC is of
// the bytes as decoded, so a wrong byte would still pass it.
TEST_F(Extract, CompressedTextOfOtherHostsLosesBit7InEveryByte) {
    // 20 KiB of words in which no stretch repeats at a fixed distance, bytes
    // from 0x80 up and line ends spread through them.
    static const char* const words[] = {"plain ", "caf\xE9 ", "\xC1\xC2\xC3 ", "\n", "\x8A", "\r\n",
                                        "\xFF\x80 ", "text ", "\x7F\x00 "};
    std::mt19937 generator(7);
    std::string plain;
    while (plain.size() < 20480) {
        plain += words[generator() % std::size(words)];
    }
    plain.resize(20480);
    std::string expected;
    for (const char byte : plain) {
        const char kept = static_cast<char>(byte & 0x7F);
        expected += kept == '\n' ? std::string("\r\n") : std::string(1, kept);
    }
    for (const int method : {1, 4}) {
        SCOPED_TRACE(method);
        Entry text = ovk_test::make_entry("notes.txt", plain, method);
        text.header.file_type = 1;
        text.header.host_os = 2;
        text.header.time_stamp = example_time;
        write_archive(archive_of({text}));
        fs::remove_all(work);
        fs::create_directories(work);
        const RunResult result = deovk_in_work("e");
        EXPECT_EQ(result.output, opening() + extracting("NOTES.TXT") + frames(1) + "CRC OK\n    1 file(s)\n");
        EXPECT_EQ(result.exit_status, 0);
        const Bytes written = read_file(work / "NOTES.TXT");
        const Bytes wanted = bytes_of(expected);
        if (written != wanted) {
            const std::size_t common = std::min(written.size(), wanted.size());
            const auto first_wrong = std::mismatch(written.begin(), written.begin() + static_cast<long>(common),
                                                   wanted.begin());
            ADD_FAILURE() << "the file differs from byte " << first_wrong.first - written.begin() << " on ("
                          << written.size() << " bytes written, " << wanted.size() << " expected)";
        }
    }
}

TEST_F(Extract, AttributesAndDates) {
    Entry read_only = stored("RO.TXT", "r");
    read_only.header.file_mode = 0x21;
    Entry all_bits = stored("ALL.TXT", "a");
    all_bits.header.file_mode = 0xFF;
    Entry no_date = stored("NODATE.TXT", "n");
    no_date.header.time_stamp = 0;  // month 0, day 0: no valid date
    write_archive(archive_of({read_only, all_bits, no_date}));

    const std::time_t before = std::time(nullptr);
    const RunResult result = deovk_in_work("x");
    EXPECT_EQ(result.exit_status, 0);
    for (const char* name : {"RO.TXT", "ALL.TXT"}) {
        const struct stat info = stat_of(work / name);
        EXPECT_EQ(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u) << name;
        EXPECT_EQ(info.st_mtime, local_seconds(2001, 2, 3, 4, 5, 6)) << name;
    }
    // The file keeps the time it was created at.
    const struct stat info = stat_of(work / "NODATE.TXT");
    EXPECT_GE(info.st_mtime, before - 1);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

// Stored data is read in blocks that end on multiples of 4096 in the archive;
// the indicator turns once before the first block and after every block.
TEST_F(Extract, StoredBlocksFollowTheArchiveAlignment) {
    struct Case {
        std::size_t data_position;
        std::size_t size;
        int ticks;
    };
    for (const Case& c : {Case{10000, 10000, 4}, Case{4095, 1000, 3}, Case{8192, 9000, 4}, Case{200, 0, 1},
                          Case{4096, 4096, 2}}) {
        SCOPED_TRACE(c.data_position);
        Bytes content(c.size);
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
        Entry entry = ovk_test::make_entry("DATA.BIN", content, 0);
        const std::size_t headers = archive_of({entry}).size() - 4 - c.size;  // without the end marker
        ASSERT_LE(headers, c.data_position);
        ArchiveBuilder builder;
        builder.leading_data(Bytes(c.data_position - headers, 0));
        builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time)).entry(entry).end_marker();
        write_archive(builder.bytes());
        const RunResult result = deovk_in_work("t");
        EXPECT_EQ(result.output, opening() + testing("DATA.BIN") + frames(c.ticks) + "CRC OK\n    1 file(s)\n");
    }
}

TEST_F(Extract, ArchiveCutInsideStoredData) {
    Bytes content(20000, 0x5A);
    Bytes archive = archive_of({ovk_test::make_entry("BIG.BIN", content, 0)});
    const std::size_t data_position = archive.size() - 4 - content.size();
    archive.erase(archive.end() - 4 - 10000, archive.end());  // 10,000 bytes of data are missing
    write_archive(archive);
    const RunResult result = deovk_in_work("e");
    // Blocks: up to 4096 first, then 4096 each; the block that runs past the
    // end of the file stops the run before it is written.
    const std::size_t first = 4096 - data_position % 4096;
    const std::size_t whole_blocks = 1 + (10000 - first) / 4096;
    EXPECT_EQ(result.output, opening() + extracting("BIG.BIN") + frames(1 + static_cast<int>(whole_blocks)) +
                                 fatal("Can't read file or unexpected end of file"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(work / "BIG.BIN"), Bytes(first + (whole_blocks - 1) * 4096, 0x5A));
}

// A file-size limit stands for a full disk. Its signal does not end the
// process: the failed write is reported like any other.
TEST_F(Extract, FullDiskEndsTheRun) {
    // One file small enough to stay in the output buffer until it is closed,
    // one that meets the limit while it is written.
    for (const std::size_t size : {std::size_t{3000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        fs::remove_all(work);
        fs::create_directories(work);
        write_archive(archive_of({ovk_test::make_entry("BIG.BIN", Bytes(size, 1), 0), stored("NEXT.TXT", "n")}));
        const RunResult result = run_deovk(work, {"e", "../arc"}, {.file_size_limit = 1000});
        EXPECT_EQ(result.output.rfind(opening() + extracting("BIG.BIN") + "(|)\b\b\b", 0), 0u) << result.output;
        const std::string ending = fatal("Can't write file. Disk full?");
        ASSERT_GE(result.output.size(), ending.size());
        EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
        EXPECT_EQ(result.output.find("CRC OK"), std::string::npos);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_FALSE(fs::exists(work / "NEXT.TXT"));
    }
}

// Some file systems (network and user-space ones) store written bytes only
// when the file is closed, and report a failure there: every write went
// through, and only close(2) says the file did not reach the disk.
TEST_F(Extract, CloseThatFailsAfterEveryByteWasWrittenEndsTheRun) {
    // A text file that stays in the output buffer until its time is set, and
    // a binary one that fills the buffer more than once.
    for (const auto& [name, content, file_type] :
         {std::tuple{"SMALL.TXT", std::string("small\n"), 1}, std::tuple{"BIG.BIN", std::string(200000, 'b'), 0}}) {
        SCOPED_TRACE(name);
        fs::remove_all(work);
        fs::create_directories(work);
        write_archive(archive_of({stored(name, content, file_type), stored("NEXT.TXT", "n")}));
        const RunResult result = run_deovk(
            work, {"e", "../arc"},
            {.environment = {std::string("LD_PRELOAD=") + FAIL_CLOSE_LIBRARY, std::string("FAIL_CLOSE_OF=") + name,
                             // The sanitizers' runtime would want to be loaded first.
                             "ASAN_OPTIONS=verify_asan_link_order=0"}});
        const std::string ending = fatal("Can't write file. Disk full?");
        EXPECT_EQ(result.output.rfind(opening() + extracting(name), 0), 0u) << result.output;
        ASSERT_GE(result.output.size(), ending.size());
        EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
        EXPECT_EQ(result.output.find("CRC OK"), std::string::npos);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "");
        // The bytes were all written; the run stops before the next entry.
        EXPECT_EQ(read_file(work / name).size(), file_type == 1 ? content.size() + 1 : content.size());
        EXPECT_FALSE(fs::exists(work / "NEXT.TXT"));
    }
}

}  // namespace
}  // namespace e2e
