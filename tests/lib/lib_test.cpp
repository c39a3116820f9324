// The C library through its public header only: listing, testing, reading
// and extracting, its misuse, and handles on several threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deovk.h"
#include "lib_archives.h"
#include "ovk_writer.h"
#include "scratch.h"

namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Entry;
using ovk_test::make_entry;
using test_common::ScratchDir;

using lib_test::Handle;
using lib_test::stamp;
using lib_test::write_archive;

std::string text_of(int size) {
    std::string text;
    for (int i = 0; text.size() < static_cast<std::size_t>(size); ++i) {
        text += "line " + std::to_string(i % 97) + " of the sample\n";
    }
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Puts the shared stamp on the entry, so that the tests can check listed and extracted times
// against one known moment. A test changes further header fields on the returned copy before it
// writes the archive.
Entry entry_of(const std::string& name, const std::string& plain, int method) {
    Entry entry = make_entry(name, plain, method);
    entry.header.time_stamp = stamp;
    return entry;
}

// Uses EXPECT_EQ because the fatal ASSERT forms only work in functions that return void. The
// caller gets the raw pointer wrapped in a Handle and does not call deovk_free itself.
Handle open_path(const std::filesystem::path& path) {
    deovk_archive* archive = nullptr;
    EXPECT_EQ(deovk_open_path(path.c_str(), &archive), DEOVK_OK);
    return Handle(archive);
}

deovk_entry_info info_of(deovk_archive* archive) {
    // The size has to be set before the call: the library refuses a structure whose struct_size is
    // too small, and the zero left by the braces would be one.
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    EXPECT_EQ(deovk_get_entry_info(archive, &info), DEOVK_OK);
    return info;
}

// A caller's structure of a later version: the library's and more fields,
// whose bytes hold a pattern the library must leave.
template <class Info>
struct Larger {
    // Must stay the first member, so that its address is also the address of the whole structure
    // whose size is passed in struct_size.
    Info known;
    unsigned char later[24];
};

template <class Info>
Larger<Info> larger_info() {
    Larger<Info> larger;
    // The fill comes before struct_size is set, since it covers the whole object and would
    // overwrite the size. It also means that a field the library fails to fill holds the pattern
    // instead of a plausible zero.
    std::memset(&larger, 0xA5, sizeof larger);
    larger.known.struct_size = sizeof larger;
    return larger;
}

// Scans from the end of the part the library knows to the end of the whole object. It finds a
// stray write only by a byte that is no longer 0xA5.
template <class Info>
bool untouched(const Larger<Info>& larger) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&larger);
    return std::all_of(bytes + sizeof larger.known, bytes + sizeof larger, [](unsigned char byte) { return byte == 0xA5; });
}

// Read callback that gathers the pieces in the order they come; user must point to a std::string.
// The 0 it returns lets the read go on, where another value, as in cancel_at_once, stops it.
int collect(const void* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return 0;
}

// Returns the bytes delivered even if the read failed, with the result in code, so that a test can
// check both what arrived and how the read ended.
std::string read_entry(deovk_archive* archive, int& code) {
    std::string bytes;
    code = deovk_read_entry(archive, collect, &bytes);
    return bytes;
}

// Holds a directory descriptor for one scope, as the extraction calls take a descriptor and not a
// path. O_DIRECTORY makes the open fail on anything that is not a directory.
struct Directory {
    explicit Directory(const std::filesystem::path& path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY)) {}
    ~Directory() { close(fd); }
    int fd;
};

// Two entries cover the two kinds of name: one of a DOS host, converted from its code page, and
// one of another host with slashes and a high bit set. Leading data before the archive checks that
// the reported offset is where the archive was found.
TEST(Library, ListsMainHeaderAndEntryFields) {
    ScratchDir dir;
    // The literal is split because a hex escape takes every hex digit that follows, and B and E
    // would be read as part of \x81.
    Entry dos = entry_of("DIR\\\x81" "BER.TXT", "hello\n", 0);
    // Index in the stored name where the bare name begins: "DIR\" is four characters, so bare_name
    // starts at the byte 0x81.
    dos.header.entry_pos = 4;
    dos.header.file_mode = 0x21;
    Entry other = entry_of("docs/readme", "x", 1);
    other.header.host_os = 2;
    other.header.flags = 0x10;
    other.header.file_type = 1;
    other.header.file_mode = 0644;
    // 0xE5 without bit 7 is 0x65, the letter e, so the listed name is expected to be readme. The
    // literal is split because a and d are hex digits too.
    other.header.name = "docs/r\xE5" "adme";  // bit 7 is cleared for other hosts
    // These 100 bytes come before the main header, so start_offset must be 100.
    const std::vector<std::uint8_t> lead(100, 0x55);
    ArchiveBuilder builder;
    builder.leading_data(lead).main_header(ovk_test::main_header_fields("TEST.OVK", stamp));
    builder.entry(dos).entry(other).end_marker();
    builder.write_to_file(dir / "A.OVK");

    Handle archive = open_path(dir / "A.OVK");
    // A caller built against a later header, with a larger struct, learns
    // how much of it the library filled, and finds the rest as it was.
    Larger<deovk_archive_info> larger = larger_info<deovk_archive_info>();
    ASSERT_EQ(deovk_get_archive_info(archive.get(), &larger.known), DEOVK_OK);
    EXPECT_EQ(larger.known.struct_size, sizeof(deovk_archive_info));
    EXPECT_TRUE(untouched(larger));
    const deovk_archive_info& main = larger.known;
    EXPECT_STREQ(main.stored_name, "TEST.OVK");
    EXPECT_EQ(main.start_offset, 100);
    EXPECT_EQ(main.created_dos_time, stamp);
    EXPECT_EQ(main.has_modified_time, 1);
    EXPECT_EQ(main.modified_dos_time, stamp);

    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    Larger<deovk_entry_info> larger_entry = larger_info<deovk_entry_info>();
    ASSERT_EQ(deovk_get_entry_info(archive.get(), &larger_entry.known), DEOVK_OK);
    EXPECT_EQ(larger_entry.known.struct_size, sizeof(deovk_entry_info));
    EXPECT_TRUE(untouched(larger_entry));
    EXPECT_EQ(larger_entry.known.crc32, ovk_test::crc32(std::string_view("hello\n")));
    deovk_entry_info first = info_of(archive.get());
    EXPECT_STREQ(first.stored_name, "DIR\\\x81" "BER.TXT");
    EXPECT_STREQ(first.name, "DIR\\\xC3\xBC" "BER.TXT");  // code page 437: U+00FC
    EXPECT_STREQ(first.bare_name, "\xC3\xBC" "BER.TXT");
    // Method 0 stores the bytes as they are, so both sizes are the six bytes of "hello\n".
    EXPECT_EQ(first.original_size, 6u);
    EXPECT_EQ(first.compressed_size, 6u);
    EXPECT_EQ(first.crc32, ovk_test::crc32(std::string_view("hello\n")));
    EXPECT_EQ(first.method, 0);
    EXPECT_EQ(first.host_os, DEOVK_HOST_DOS);
    EXPECT_EQ(first.file_mode, 0x21);
    EXPECT_EQ(first.dos_time, stamp);
    EXPECT_EQ(first.date_time.year, 2024u);
    EXPECT_EQ(first.date_time.month, 3u);
    EXPECT_EQ(first.date_time.day, 15u);
    EXPECT_EQ(first.date_time.hour, 14u);
    EXPECT_EQ(first.date_time.minute, 30u);
    EXPECT_EQ(first.date_time.second, 20u);
    // A DOS time carries no time zone, so the expected value is worked out from the same fields
    // taken as local time.
    EXPECT_EQ(first.mtime, test_common::local_seconds(2024, 3, 15, 14, 30, 20));
    EXPECT_EQ(first.decodable, DEOVK_OK);

    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    deovk_entry_info second = info_of(archive.get());
    // The name was written with a slash; both forms of the name give a backslash, and the flags
    // still tell that the archive held slashes.
    EXPECT_STREQ(second.stored_name, "docs\\readme");
    EXPECT_STREQ(second.name, "docs\\readme");
    EXPECT_EQ(second.method, 1);
    EXPECT_EQ(second.file_type, DEOVK_TYPE_TEXT);
    EXPECT_EQ(second.flags, DEOVK_FLAG_SLASH_NAMES);

    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_END);
    // Asking again after the end gives the end again, and from then on there is no current entry
    // to describe.
    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_END);
    deovk_entry_info none{};
    none.struct_size = sizeof none;
    EXPECT_EQ(deovk_get_entry_info(archive.get(), &none), DEOVK_ERR_NO_ENTRY);
}

// The five good entries hold the same text under methods 0 to 4, so one expected string serves for
// all of them. The sixth differs only in its checksum.
TEST(Library, TestsAndReadsEveryMethod) {
    ScratchDir dir;
    const std::string plain = text_of(70000);
    std::vector<Entry> entries;
    for (int method = 0; method <= 4; ++method) {
        entries.push_back(entry_of("M" + std::to_string(method), plain, method));
    }
    Entry bad = entry_of("BAD", plain, 2);
    // One flipped bit in the stored checksum leaves the compressed data intact. The entry
    // therefore decodes to the right bytes, and only the comparison with the checksum fails.
    bad.header.file_crc ^= 1;
    entries.push_back(bad);
    Handle archive = open_path(write_archive(dir, entries));
    for (int method = 0; method <= 4; ++method) {
        // Fatal on failure, because without a current entry the checks below would only repeat the
        // same error.
        ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
        EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_OK) << method;
        int code = 0;
        // The same entry again, through the callback: every byte unchanged.
        EXPECT_EQ(read_entry(archive.get(), code), plain) << method;
        EXPECT_EQ(code, DEOVK_OK);
    }
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_ERR_CRC);
    int code = 0;
    // The callback has been given the whole text by the time the checksum is found wrong, so a
    // caller must look at the code before it relies on the bytes.
    EXPECT_EQ(read_entry(archive.get(), code), plain);
    EXPECT_EQ(code, DEOVK_ERR_CRC);
    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_END);
}

// Counts its calls through user and stops the read with 7. The library reports DEOVK_ERR_CANCELLED
// for this and does not hand the 7 back.
int cancel_at_once(const void*, size_t, void* user) {
    ++*static_cast<int*>(user);
    return 7;
}

// For each entry that cannot be decoded, the code foretold in decodable must be the one that
// testing and extracting return. None of them may stop the walk to the entry after it.
TEST(Library, EntriesItCannotDecode) {
    ScratchDir dir;
    Entry encrypted = entry_of("SECRET", "data", 0);
    encrypted.header.flags = DEOVK_FLAG_ENCRYPTED;
    Entry method = entry_of("M5", "data", 0);
    method.header.method = 5;
    Entry version = entry_of("V4", "data", 0);
    version.header.min_version = 4;
    // With both reasons present the expected code is DEOVK_ERR_UNSUPPORTED, not
    // DEOVK_ERR_ENCRYPTED.
    version.header.flags = DEOVK_FLAG_ENCRYPTED;  // the version is told first
    Entry type = entry_of("DIR", "", 0);
    type.header.file_type = 3;
    Entry good = entry_of("GOOD", text_of(100000), 1);
    Handle archive = open_path(write_archive(dir, {encrypted, method, version, type, good}));
    // The codes stand in the order in which the entries were written: encrypted, method, version,
    // type.
    for (const int expected : {DEOVK_ERR_ENCRYPTED, DEOVK_ERR_UNSUPPORTED, DEOVK_ERR_UNSUPPORTED, DEOVK_ERR_UNSUPPORTED}) {
        ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
        EXPECT_EQ(info_of(archive.get()).decodable, expected);
        EXPECT_EQ(deovk_test_entry(archive.get()), expected);
        Directory here(dir.path());
        EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0), expected);
    }
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    int calls = 0;
    EXPECT_EQ(deovk_read_entry(archive.get(), cancel_at_once, &calls), DEOVK_ERR_CANCELLED);
    // A single call shows that the read stopped at the first refusal and did not offer further
    // pieces.
    EXPECT_EQ(calls, 1);
    // A cancelled entry can still be decoded whole, and the archive goes on.
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_END);
}

TEST(Library, DamagedArchives) {
    ScratchDir dir;
    test_common::write_file(dir / "EMPTY.OVK", std::string("not an archive at all"));
    // Starts as a non-null pointer on purpose: the check for nullptr below then proves that a
    // failed open clears the caller's pointer. It is never used as an archive.
    deovk_archive* archive = reinterpret_cast<deovk_archive*>(&dir);
    EXPECT_EQ(deovk_open_path((dir / "EMPTY.OVK").c_str(), &archive), DEOVK_ERR_NOT_AN_ARCHIVE);
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(deovk_open_path((dir / "MISSING.OVK").c_str(), &archive), DEOVK_ERR_CANNOT_OPEN);
    // A directory counts as something that cannot be opened, not as a file that holds no archive.
    EXPECT_EQ(deovk_open_path(dir.path().c_str(), &archive), DEOVK_ERR_CANNOT_OPEN);

    // A header whose CRC fails ends the entries, and keeps ending them.
    Entry first = entry_of("ONE", "one", 0);
    Entry broken = entry_of("TWO", "two", 0);
    broken.header.header_crc = 0x12345678;
    Handle damaged = open_path(write_archive(dir, {first, broken}));
    EXPECT_EQ(deovk_next_entry(damaged.get()), DEOVK_OK);
    EXPECT_EQ(deovk_next_entry(damaged.get()), DEOVK_ERR_HEADER_CRC);
    EXPECT_EQ(deovk_next_entry(damaged.get()), DEOVK_ERR_HEADER_CRC);
    // The good entry ONE is no longer current after the failed step, so testing must not quietly
    // fall back to it.
    EXPECT_EQ(deovk_test_entry(damaged.get()), DEOVK_ERR_NO_ENTRY);
}

// Uses lstat, so a symbolic link would be described itself instead of the file it leads to. The
// word struct is needed in the return type because stat is also the name of a function.
struct stat stat_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The flags decide where an entry goes: 0 takes the bare name into the given directory,
// DEOVK_EXTRACT_PATHS follows the stored path below it. The three entries then cover DOS text,
// text of another host and binary data.
TEST(Library, ExtractsWithBareNamesAndStoredPaths) {
    ScratchDir dir;
    const std::string text = "one\ntwo\n";
    Entry dos_text = entry_of("SUB\\NOTES.TXT", text, 1);
    // Skips the four characters of "SUB\", so the bare name is NOTES.TXT.
    dos_text.header.entry_pos = 4;
    dos_text.header.file_type = 1;
    dos_text.header.file_mode = 0x01;  // read-only
    // Without bit 7, 0xC1 becomes 0x41 and 0xE2 becomes 0x62, which gives the expected "Ab" before
    // the line end.
    Entry other_text = entry_of("lower.txt", "\xC1\xE2\n", 0);
    other_text.header.host_os = 2;
    other_text.header.file_type = 1;
    Entry binary = entry_of("SUB\\DATA.BIN", text, 4);
    binary.header.entry_pos = 4;
    const auto path = write_archive(dir, {dos_text, other_text, binary});
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "out" / "sub");  // found without regard to case
    Directory out(dir / "out");

    Handle archive = open_path(path);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, 0), DEOVK_OK);
    // The same entry is extracted twice without moving on. The second file goes into sub, so it
    // does not meet the first one.
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, DEOVK_EXTRACT_PATHS), DEOVK_OK);
    for (const char* name : {"NOTES.TXT", "sub/NOTES.TXT"}) {
        // Each line feed becomes CR LF, so the 8 bytes of the entry become 10 in the file.
        EXPECT_EQ(test_common::read_file(dir / "out" / name), std::vector<std::uint8_t>({'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'}));
        const struct stat info = stat_of(dir / "out" / name);
        EXPECT_EQ(info.st_mtime, test_common::local_seconds(2024, 3, 15, 14, 30, 20));
        // The mask covers the write bits of owner, group and others; the read-only attribute must
        // have cleared all three.
        EXPECT_EQ(info.st_mode & 0222, 0u) << name;
    }
    // Another host's text: the name upper-cased, bit 7 cleared, CR LF.
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, 0), DEOVK_OK);
    EXPECT_EQ(test_common::read_file(dir / "out" / "LOWER.TXT"), std::vector<std::uint8_t>({'A', 'b', '\r', '\n'}));
    // A binary entry byte for byte; the descriptor may be AT_FDCWD's too.
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, DEOVK_EXTRACT_PATHS), DEOVK_OK);
    // The size alone tells whether the line ends were changed: the text has 8 bytes and would have
    // 10 after conversion.
    EXPECT_EQ(test_common::read_file(dir / "out" / "sub" / "DATA.BIN").size(), text.size());
    EXPECT_EQ(stat_of(dir / "out" / "sub" / "DATA.BIN").st_mode & 0200, 0200u);
}

// Each row of the table is one entry and one extraction from a single handle. The rows run in
// order, and the last four depend on it: each DEOVK_OK row makes the file that the row after it
// must find in its way.
TEST(Library, RefusesWhatTheCommandLineRefuses) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "outside");
    // Occupies in lower case the name that the first row asks for in upper case.
    test_common::write_file(dir / "out" / "taken.txt", std::string("keep"));
    std::filesystem::create_symlink("nowhere", dir / "out" / "DANGLING");
    std::filesystem::create_directory(dir / "out" / "ADIR");
    // Leads out of the target directory to outside, which must still be empty at the end.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "out" / "LINK");
    struct Case {
        const char* name;
        unsigned flags;
        int expected;
    };
    const Case cases[] = {
        {"TAKEN.TXT", 0, DEOVK_ERR_EXISTS},       // differs only in case
        {"DANGLING", 0, DEOVK_ERR_EXISTS},        // a symbolic link to nothing
        {"adir", 0, DEOVK_ERR_EXISTS},            // a directory
        {"..\\UP.TXT", DEOVK_EXTRACT_PATHS, DEOVK_ERR_UNSAFE_NAME},
        {"A\\..\\..\\UP.TXT", DEOVK_EXTRACT_PATHS, DEOVK_ERR_UNSAFE_NAME},
        {"\\ROOT.TXT", DEOVK_EXTRACT_PATHS, DEOVK_ERR_UNSAFE_NAME},
        {"C:DRIVE.TXT", 0, DEOVK_ERR_UNSAFE_NAME},
        {"LINK\\IN.TXT", DEOVK_EXTRACT_PATHS, DEOVK_ERR_CANNOT_CREATE},  // never through a link
        {"NODIR\\IN.TXT", DEOVK_EXTRACT_PATHS, DEOVK_ERR_CANNOT_CREATE},  // no directory is made
        {"ADIR\\", DEOVK_EXTRACT_PATHS, DEOVK_ERR_EXISTS},  // names the directory itself
        {"", 0, DEOVK_ERR_CANNOT_CREATE},                   // names nothing
        // Files the handle made itself, asked for again in another case,
        // the second through another spelling of its directory.
        {"MADE.TXT", 0, DEOVK_OK},
        {"made.txt", 0, DEOVK_ERR_EXISTS},
        {"ADIR\\NEW.TXT", DEOVK_EXTRACT_PATHS, DEOVK_OK},
        {"adir\\new.txt", DEOVK_EXTRACT_PATHS, DEOVK_ERR_EXISTS},
    };
    // One entry for each row, in the same order, so that the loop below can step through the table
    // and the archive together.
    std::vector<Entry> entries;
    for (const Case& c : cases) {
        entries.push_back(entry_of(c.name, "data", 0));
    }
    Handle archive = open_path(write_archive(dir, entries));
    Directory out(dir / "out");
    for (const Case& c : cases) {
        ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
        EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, c.flags), c.expected) << c.name;
    }
    EXPECT_EQ(test_common::read_file(dir / "out" / "taken.txt").size(), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    // From out, both names that climb with ".." would end up here, one level above the target
    // directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "UP.TXT"));
}

// Two failing extractions that differ in whether a byte was written before the failure: the first
// must leave no file, the second must keep its partial one.
TEST(Library, FileThatReceivedNoByteIsRemoved) {
    ScratchDir dir;
    // Method 1 data that is no valid block header; a stored entry that
    // claims more bytes than the archive holds keeps those it got.
    Entry garbage = entry_of("GARBAGE.BIN", "abc", 1);
    garbage.data = ovk_test::Bytes(64, 0xFF);
    // Matches the 64 bytes of replaced data, so that the walk finds the next header right behind
    // them.
    garbage.header.compressed_size = 64;
    garbage.header.original_size = 100000;
    // Only 9000 bytes are there while the header claims 20000. As the last thing in the archive,
    // with no end marker after it, the entry runs into the end of the file.
    Entry truncated = entry_of("PART.BIN", text_of(9000), 0);
    truncated.header.compressed_size = 20000;
    truncated.header.original_size = 20000;
    ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("TEST.OVK", stamp)).entry(garbage).entry(truncated);
    builder.write_to_file(dir / "A.OVK");
    Handle archive = open_path(dir / "A.OVK");
    Directory here(dir.path());
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0), DEOVK_ERR_BAD_HUFFMAN_CODE);
    EXPECT_FALSE(std::filesystem::exists(dir / "GARBAGE.BIN"));
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0), DEOVK_ERR_READ);
    // Asks only for some bytes, since how many were written before the read failed is not fixed
    // here.
    EXPECT_GT(std::filesystem::file_size(dir / "PART.BIN"), 0u);
}

// Goes through the life of a handle: null arguments, calls before the first entry, bad arguments
// with an entry current, and calls after closing. Each stage relies on the state that the one
// before it left.
TEST(Library, MisuseGivesCodes) {
    ScratchDir dir;
    const auto path = write_archive(dir, {entry_of("ONE", "one", 0)});
    deovk_archive_info main{};
    main.struct_size = sizeof main;
    deovk_entry_info entry{};
    entry.struct_size = sizeof entry;
    Directory here(dir.path());
    deovk_archive* out = nullptr;

    // NULL for every pointer a call needs.
    EXPECT_EQ(deovk_open_path(nullptr, &out), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_open_path(path.c_str(), nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_open_fd(here.fd, nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_open_fd(-1, &out), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_get_archive_info(nullptr, &main), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_next_entry(nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_get_entry_info(nullptr, &entry), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_test_entry(nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_read_entry(nullptr, collect, nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_extract_entry(nullptr, here.fd, 0), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_close(nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    // Returns nothing to check; the test needs only that the call comes back.
    deovk_free(nullptr);

    Handle archive = open_path(path);
    EXPECT_EQ(deovk_get_archive_info(archive.get(), nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(deovk_get_entry_info(archive.get(), nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    // Calls out of order: no entry yet.
    EXPECT_EQ(deovk_get_entry_info(archive.get(), &entry), DEOVK_ERR_NO_ENTRY);
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_ERR_NO_ENTRY);
    // The user pointer is null and collect would write through it, so the missing entry has to be
    // noticed before the callback is ever called.
    EXPECT_EQ(deovk_read_entry(archive.get(), collect, nullptr), DEOVK_ERR_NO_ENTRY);
    EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0), DEOVK_ERR_NO_ENTRY);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_read_entry(archive.get(), nullptr, nullptr), DEOVK_ERR_INVALID_ARGUMENT);
    // Structures shorter than those of version 0.1, the first: they end
    // before the last field of 0.1.
    for (const std::size_t size : {std::size_t{0}, sizeof(std::size_t), offsetof(deovk_entry_info, decodable)}) {
        deovk_entry_info small{};
        small.struct_size = size;
        // The size is refused as a whole; the library does not fill the part that would fit.
        EXPECT_EQ(deovk_get_entry_info(archive.get(), &small), DEOVK_ERR_INVALID_ARGUMENT) << size;
    }
    for (const std::size_t size : {std::size_t{0}, offsetof(deovk_archive_info, start_offset)}) {
        deovk_archive_info small{};
        small.struct_size = size;
        EXPECT_EQ(deovk_get_archive_info(archive.get(), &small), DEOVK_ERR_INVALID_ARGUMENT) << size;
    }
    // Bad directories and flags.
    const int regular = open(path.c_str(), O_RDONLY);
    // A copy that is closed at once gives a number that is no longer an open descriptor.
    const int closed = dup(regular);
    close(closed);
    // Being negative cannot be the only test for a bad descriptor, since AT_FDCWD, which means the
    // current directory, is negative on Linux as well. The open regular file checks that a valid
    // descriptor must also be a directory.
    for (const int dirfd : {-1, -5, regular, closed}) {
        EXPECT_EQ(deovk_extract_entry(archive.get(), dirfd, 0), DEOVK_ERR_INVALID_ARGUMENT) << dirfd;
    }
    // An unknown flag is refused and not ignored.
    EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0x80), DEOVK_ERR_INVALID_ARGUMENT);
    // None of the refused extractions above may have left a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "ONE"));

    // A closed handle refuses everything but deovk_free.
    EXPECT_EQ(deovk_close(archive.get()), DEOVK_OK);
    // Closing does not release the handle itself: it can still be passed to each of these calls,
    // and the Handle frees it at the end of the test.
    EXPECT_EQ(deovk_close(archive.get()), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_get_archive_info(archive.get(), &main), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_get_entry_info(archive.get(), &entry), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_read_entry(archive.get(), collect, nullptr), DEOVK_ERR_CLOSED);
    EXPECT_EQ(deovk_extract_entry(archive.get(), here.fd, 0), DEOVK_ERR_CLOSED);

    // The caller's descriptor stays open and usable.
    deovk_archive* by_fd = nullptr;
    ASSERT_EQ(deovk_open_fd(regular, &by_fd), DEOVK_OK);
    deovk_free(by_fd);
    // F_GETFD gives 0 for an open descriptor without the close-on-exec flag, so freeing the handle
    // neither closed the descriptor nor left that flag on it.
    EXPECT_EQ(fcntl(regular, F_GETFD), 0);
    EXPECT_EQ(lseek(regular, 0, SEEK_SET), 0);
    close(regular);

    // Every code the header names has a text of its own.
    for (int code = DEOVK_ERR_ENTRIES; code <= DEOVK_END; ++code) {
        // The loop takes each number from DEOVK_ERR_ENTRIES to DEOVK_END, so a gap in the codes,
        // or a new code without a text, fails here.
        EXPECT_STRNE(deovk_strerror(code), "Unknown error") << code;
    }
    EXPECT_STREQ(deovk_strerror(12345), "Unknown error");
}

// The header's version is the library's, and its forms agree.
TEST(Library, VersionOfHeaderAndLibrary) {
    EXPECT_STREQ(deovk_version(), DEOVK_VERSION_STRING);
    EXPECT_EQ(deovk_version_number(), DEOVK_VERSION_NUMBER);
    EXPECT_EQ(std::to_string(DEOVK_VERSION_MAJOR) + "." + std::to_string(DEOVK_VERSION_MINOR) + "." +
                  std::to_string(DEOVK_VERSION_PATCH),
              deovk_version());
    // Two decimal digits each for minor and patch: version 0.2.0 gives 200, the lowest number the
    // check below accepts.
    EXPECT_EQ(deovk_version_number(), DEOVK_VERSION_MAJOR * 10000u + DEOVK_VERSION_MINOR * 100u + DEOVK_VERSION_PATCH);
#if DEOVK_VERSION_NUMBER < 200
#error "DEOVK_VERSION_NUMBER is not usable in #if, or older than the calls of this test"
#endif
}

// What a callback may do with the handle whose call called it: nothing but
// learn that it is busy, or ask for the handle to go once the call ends.
struct Reentry {
    // The handle whose read is running; this structure does not own it.
    deovk_archive* archive = nullptr;
    int dirfd = -1;
    // Replaced at each callback, so after the read it holds the results of the last one.
    std::vector<int> codes;
    bool free_it = false;
};

// Makes six calls on the busy handle. A braced list is evaluated from left to right, so the calls
// run in the order written, and the codes are stored before the handle is given up.
int call_back_in(const void*, size_t, void* user) {
    auto* r = static_cast<Reentry*>(user);
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    std::string bytes;
    r->codes = {deovk_test_entry(r->archive),
                deovk_read_entry(r->archive, collect, &bytes),
                deovk_extract_entry(r->archive, r->dirfd, 0),
                deovk_next_entry(r->archive),
                deovk_get_entry_info(r->archive, &info),
                deovk_close(r->archive)};
    if (r->free_it) {
        deovk_free(r->archive);
    }
    return 0;
}

// The first half checks that six refused calls change nothing, the second that a handle can be
// given up from inside its own read and the read still ends well.
TEST(HostileCaller, CallsFromTheHandlesOwnCallbackAreRefusedAndFreeWaits) {
    ScratchDir dir;
    const auto path = write_archive(dir, {entry_of("ONE.TXT", text_of(70000), 1), entry_of("TWO.TXT", "two", 0)});
    Directory here(dir.path());
    Handle archive = open_path(path);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    Reentry reentry{archive.get(), here.fd, {}, false};
    EXPECT_EQ(deovk_read_entry(archive.get(), call_back_in, &reentry), DEOVK_OK);
    // One code for each of the six calls, all of them busy.
    EXPECT_EQ(reentry.codes, std::vector<int>(6, DEOVK_ERR_BUSY));
    // The handle is untouched by the refused calls.
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_OK);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    // The callback asked for the next entry too. Had that moved the handle, TWO.TXT would already
    // be behind it.
    EXPECT_STREQ(info_of(archive.get()).name, "TWO.TXT");
    // The extraction from inside the callback was refused before it made a file.
    EXPECT_FALSE(std::filesystem::exists(dir / "ONE.TXT"));

    // deovk_free from the callback: the handle goes when the read returns.
    deovk_archive* freed = nullptr;
    // Kept as a raw pointer, because the callback frees this handle and a Handle would free it a
    // second time. It must not be touched once the read has returned.
    ASSERT_EQ(deovk_open_path(path.c_str(), &freed), DEOVK_OK);
    ASSERT_EQ(deovk_next_entry(freed), DEOVK_OK);
    Reentry last{freed, here.fd, {}, true};
    EXPECT_EQ(deovk_read_entry(freed, call_back_in, &last), DEOVK_OK);
}

// Handles that share one open file, and a caller who moves its offset
// between calls and while a handle reads: each handle reads at positions of
// its own.
struct Interleaved {
    deovk_archive* other = nullptr;
    // The descriptor both handles were opened on. The callback moves its offset, which is shared
    // by everyone who uses it.
    int fd = -1;
    int calls = 0;
    std::string bytes;
    std::string other_bytes;
    // Stays 1 if the callback is never called a second time, in which case the other handle was
    // not read at all.
    int other_code = 1;
};

// Callback of the first handle. It keeps the bytes, moves the shared offset, and on its second
// call reads the whole entry through the other handle while the first is still in the middle of
// its own.
int read_beside(const void* data, size_t size, void* user) {
    auto* in = static_cast<Interleaved*>(user);
    in->bytes.append(static_cast<const char*>(data), size);
    // Seeks to 4099, then 8198 and so on, away from where a handle would go on if it relied on the
    // offset. The count goes up here, so the test below already includes this call.
    lseek(in->fd, static_cast<off_t>(++in->calls * 4099), SEEK_SET);
    if (in->calls == 2) {
        // Allowed because it is another handle; the same call on the handle being read would be
        // refused as busy.
        in->other_code = deovk_read_entry(in->other, collect, &in->other_bytes);
    }
    return 0;
}

// Both handles walk the archive in step. For each entry the first is read through read_beside,
// which reads the second from inside, and both must deliver the full text.
TEST(HostileCaller, HandlesSharingADescriptorReadRight) {
    ScratchDir dir;
    std::vector<Entry> entries;
    for (int i = 0; i < 5; ++i) {
        // Larger than what a handle reads at once, so that reads go on
        // while the other handle and the caller move about.
        entries.push_back(entry_of("E" + std::to_string(i) + ".TXT", text_of(300000 + 5000 * i), i % 5));
    }
    const auto path = write_archive(dir, entries);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    deovk_archive* first = nullptr;
    deovk_archive* second = nullptr;
    ASSERT_EQ(deovk_open_fd(fd, &first), DEOVK_OK);
    ASSERT_EQ(deovk_open_fd(fd, &second), DEOVK_OK);
    const Handle hold_first(first);
    const Handle hold_second(second);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // Must use the same formula as the loop that built the entries: 300000 bytes for the
        // first, 320000 for the last.
        const std::string plain = text_of(300000 + 5000 * static_cast<int>(i));
        ASSERT_EQ(deovk_next_entry(first), DEOVK_OK);
        ASSERT_EQ(deovk_next_entry(second), DEOVK_OK);
        // Made anew for each entry, so the count starts at 0 and the nested read happens once for
        // every entry.
        Interleaved in{second, fd, 0, {}, {}, 1};
        EXPECT_EQ(deovk_read_entry(first, read_beside, &in), DEOVK_OK);
        // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 300000 bytes
        // or more.
        EXPECT_TRUE(in.bytes == plain) << "bytes of the first handle differ";
        EXPECT_EQ(in.other_code, DEOVK_OK);
        EXPECT_TRUE(in.other_bytes == plain) << "bytes of the second handle differ";
    }
    EXPECT_EQ(deovk_next_entry(first), DEOVK_END);
    EXPECT_EQ(deovk_next_entry(second), DEOVK_END);
    close(fd);

    // A descriptor that cannot be read by position is the caller's fault.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    deovk_archive* on_pipe = nullptr;
    // A pipe has no positions, so reads at an offset fail on it; this has to be noticed when the
    // handle is opened.
    EXPECT_EQ(deovk_open_fd(ends[0], &on_pipe), DEOVK_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(on_pipe, nullptr);
    close(ends[0]);
    close(ends[1]);
}

// A name in another case that appears after the handle first extracted
// into the directory is seen.
TEST(HostileCaller, CaseVariantMadeAfterAnExtractionIsSeen) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out");
    const auto path =
        write_archive(dir, {entry_of("A.TXT", "a", 0), entry_of("E1.TXT", "e1", 0), entry_of("sub\\E2.TXT", "e2", 0)});
    // Differs in case from the stored "sub", so the directory itself has to be found without
    // regard to case as well.
    std::filesystem::create_directory(dir / "out" / "SUB");
    Handle archive = open_path(path);
    Directory out(dir / "out");
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    // Makes the handle look into out once. A list of names remembered from this moment would not
    // contain the file written next.
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, 0), DEOVK_OK);
    test_common::write_file(dir / "out" / "e1.txt", std::string("theirs"));
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, 0), DEOVK_ERR_EXISTS);
    // And in a directory below, after a file of the handle went there.
    test_common::write_file(dir / "out" / "SUB" / "first.txt", std::string("1"));
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    // Written after the handle has moved to the entry and just before the extraction, so only a
    // look at the directory during the extraction can find it.
    test_common::write_file(dir / "out" / "SUB" / "e2.TXT", std::string("theirs"));
    EXPECT_EQ(deovk_extract_entry(archive.get(), out.fd, DEOVK_EXTRACT_PATHS), DEOVK_ERR_EXISTS);
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "E1.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "SUB" / "E2.TXT"));
}

// Runs body in a child process as the unprivileged user nobody when the
// tests run as root (root may read any directory); its result is body's.
template <class Body>
int in_child_without_privilege(const ScratchDir& dir, Body body) {
    // A separate process is needed because setuid from root gives the privilege up for good, and
    // the remaining tests still run in the parent.
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            // The order matters: changing the owner and the group both need root, so the user is
            // changed last. 100 tells the parent that this preparation failed.
            if (chown(dir.path().c_str(), nobody, nobody) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(100);
            }
        }
        // _exit skips the exit handlers and destructors of the copied process, which would
        // otherwise act on things the parent still uses. The result must fit in the 8 bits of an
        // exit status.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 200 stands for a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A directory that can be written but not listed may hold the name in
// another case: no file is made there.
TEST(HostileCaller, DirectoryThatCannotBeListedIsRefused) {
    ScratchDir dir;
    // The child may run as another user and has to pass through this directory to reach the
    // archive and drop.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::create_directory(dir / "drop");
    const auto path = write_archive(dir, {entry_of("IN.TXT", "in", 0), entry_of("DROP\\IN.TXT", "in", 0)});
    std::filesystem::permissions(path, std::filesystem::perms::all);
    // Write and execute permission allow making a file by name; listing needs read permission,
    // which nobody gets here.
    std::filesystem::permissions(dir / "drop", std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec |
                                                   std::filesystem::perms::group_write |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_write |
                                                   std::filesystem::perms::others_exec);
    const int result = in_child_without_privilege(dir, [&] {
        deovk_archive* archive = nullptr;
        if (deovk_open_path(path.c_str(), &archive) != DEOVK_OK || deovk_next_entry(archive) != DEOVK_OK) {
            return 1;
        }
        // Opening the directory for reading would need the very permission it lacks. O_PATH gives
        // a descriptor that can still serve as a starting directory.
        const int drop = open((dir / "drop").c_str(), O_RDONLY | O_DIRECTORY | O_PATH);
        const int bare = deovk_extract_entry(archive, drop, 0);
        // 99 takes the place of a code if the second entry cannot be reached, so the child then
        // ends with 2.
        const int by_path = deovk_next_entry(archive) == DEOVK_OK
                                ? deovk_extract_entry(archive, AT_FDCWD, DEOVK_EXTRACT_PATHS) : 99;
        deovk_free(archive);
        // 0 if both extractions were refused as expected, 2 if either gave another code; 1 above
        // means that the archive could not be read at all.
        return bare == DEOVK_ERR_CANNOT_CREATE && by_path == DEOVK_ERR_CANNOT_CREATE ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    // Read permission has to come back before the parent lists the directory to see that it is
    // empty.
    std::filesystem::permissions(dir / "drop", std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "drop"));
}

// A write that fails before any byte reached the disk leaves no file, so
// that a second try is not told that it exists.
TEST(HostileCaller, FileOfAFailedWriteIsRemovedAndATryAgainSucceeds) {
    ScratchDir dir;
    const auto path = write_archive(dir, {entry_of("BIG.TXT", text_of(200000), 1), entry_of("SMALL.BIN", "s", 0)});
    Directory here(dir.path());
    // The order is the point: the limited run fails first, and the free run after it succeeds only
    // if no file was left in its way.
    for (const bool with_limit : {true, false}) {
        SCOPED_TRACE(with_limit);
        // Limits hold for a whole process, and an ordinary user cannot raise a lowered hard limit
        // again, so each run gets a child of its own.
        const pid_t child = fork();
        if (child == 0) {
            if (with_limit) {
                // By default this signal ends the process. When it is ignored, the write fails
                // with an error that the library can report.
                signal(SIGXFSZ, SIG_IGN);
                // No file may grow past 0 bytes. Creating an empty one still works, so the failure
                // comes at the first write and not at the creation.
                const rlimit nothing = {0, 0};
                setrlimit(RLIMIT_FSIZE, &nothing);
            }
            deovk_archive* archive = nullptr;
            int codes = 0;
            if (deovk_open_path(path.c_str(), &archive) != DEOVK_OK) _exit(100);
            while (deovk_next_entry(archive) == DEOVK_OK) {
                const int code = deovk_extract_entry(archive, here.fd, 0);
                // Adds one decimal digit for each entry: 1 extracted, 2 write failed, 3 anything
                // else. Two failed writes give 2 and then 2 * 10 + 2 = 22, and two good files give
                // 11, both small enough for an exit status.
                codes = codes * 10 + (code == DEOVK_OK ? 1 : code == DEOVK_ERR_WRITE ? 2 : 3);
            }
            deovk_free(archive);
            _exit(codes);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), with_limit ? 22 : 11);
        EXPECT_EQ(std::filesystem::exists(dir / "BIG.TXT"), !with_limit);
        EXPECT_EQ(std::filesystem::exists(dir / "SMALL.BIN"), !with_limit);
    }
}

// Distinct handles on distinct threads at once: each lists, tests, reads and
// extracts the same archive (DOS names in code page 437 included) into a
// directory of its own, from a process that converted no name before.
TEST(LibraryOnThreads, DistinctHandles) {
    ScratchDir dir;
    const std::string plain = text_of(60000);
    std::vector<Entry> entries;
    for (int i = 0; i < 6; ++i) {
        // 0x82 in code page 437 is U+00E9, which is C3 A9 in UTF-8, the bytes each thread looks
        // for. The digit keeps the six names apart, and the methods run from 0 to 4 and then 0
        // again.
        Entry entry = entry_of("F\x82" + std::to_string(i) + ".TXT", plain, i % 5);
        // Takes turns between types 0 and 1. The callback must deliver the plain bytes for both,
        // since line ends change only in extracted files.
        entry.header.file_type = static_cast<std::uint8_t>(i % 2);
        entries.push_back(entry);
    }
    const auto path = write_archive(dir, entries);
    constexpr int thread_count = 4;
    // One count for each thread. A thread writes only its own element and the vector does not grow
    // while they run, so no lock is needed.
    std::vector<int> failures(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        const auto out = dir / ("out" + std::to_string(t));
        std::filesystem::create_directory(out);
        // t and out are copied because they change or end with each turn of the loop. The rest is
        // captured by reference and must outlive the threads.
        threads.emplace_back([&, t, out] {
            const int out_fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
            deovk_archive* archive = nullptr;
            failures[static_cast<std::size_t>(t)] += deovk_open_path(path.c_str(), &archive) != DEOVK_OK;
            for (int code = 0; archive != nullptr && (code = deovk_next_entry(archive)) != DEOVK_END;) {
                deovk_entry_info info{};
                info.struct_size = sizeof info;
                std::string bytes;
                // The chain stops at its first failure, so an entry adds at most 1, and no call is
                // made on an entry that was not reached.
                failures[static_cast<std::size_t>(t)] +=
                    code != DEOVK_OK || deovk_get_entry_info(archive, &info) != DEOVK_OK ||
                    std::strncmp(info.name, "F\xC3\xA9", 3) != 0 || deovk_test_entry(archive) != DEOVK_OK ||
                    deovk_read_entry(archive, collect, &bytes) != DEOVK_OK || bytes != plain ||
                    deovk_extract_entry(archive, out_fd, 0) != DEOVK_OK;
                // An error from deovk_next_entry can come back at every further call, and without
                // this the loop would never reach DEOVK_END.
                if (code != DEOVK_OK) {
                    break;
                }
            }
            // Also right after a failed open, since deovk_free accepts a null pointer.
            deovk_free(archive);
            close(out_fd);
        });
    }
    // All threads must have ended before the counts and directories are looked at, and before the
    // locals they refer to go away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;
        // Counts what lies in each directory: one file for each of the six entries and nothing
        // else.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ("out" + std::to_string(t))),
                                std::filesystem::directory_iterator()),
                  6);
    }
}

}  // namespace
