// Files of the host layer: the existence test, packed DOS dates and
// attribute bits carried over to the file system, and the date, time and
// attributes an extracted file receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>

#include "entries/file_time.h"
#include "host/host.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using test_common::local_seconds;

using ovk_test::dos_time_stamp;
using test_common::ScratchDir;
using unit::bytes_of;
using unit::put_file;
using unit::StreamGuard;

struct stat stat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

mode_t permissions_of(const std::string& path) { return stat_of(path).st_mode & 07777; }


void set_times(const std::string& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(PathExists, AnyKindOfDirectoryEntryExistsWhateverTheCaseOfItsName) {
    ScratchDir dir;
    put_file(dir, ".hidden", bytes_of("h"));
    put_file(dir, "readme.txt", bytes_of("r"));
    put_file(dir, "az.txt", bytes_of("a"));
    put_file(dir, "`{.txt", bytes_of("b"));
    std::filesystem::create_directory(dir / "subdir");
    put_file(dir, "subdir/inner.dat", bytes_of("i"));
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const std::string plain = dir / "locked";
    put_file(dir, "locked", bytes_of("l"));
    std::filesystem::permissions(plain, std::filesystem::perms::none);
    const std::string base = dir.path().string();

    struct Case {
        std::string name;
        int exists;
    };
    const Case cases[] = {
        {"/.hidden", 1},
        {"/subdir", 1},
        {"/dangling", 1},
        {"/locked", 1},
        {"/README.TXT", 1},
        {"\\ReadMe.Txt", 1},
        {"/SUBDIR\\INNER.DAT", 1},
        // Both ends of the alphabet fold; the bytes beside the letters do not.
        {"/AZ.TXT", 1},
        {"/aZ.Txt", 1},
        {"/`{.TXT", 1},
        {"/@[.txt", 0},
        {"/@{.txt", 0},
        {"/missing.txt", 0},
        {"/nodir/readme.txt", 0},
        {"/readme.txt/inner", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_exists((base + c.name).c_str()), c.exists);
    }
    EXPECT_EQ(path_exists(""), 0);
}

// Each directory is listed once, when a name in it is first looked up. A
// file made on disk after that is still found under its name as spelled and
// is never overwritten; a directory reached through a symbolic link and by
// its own name is one directory, whichever path lists it first.
TEST(PathExists, NamesMadeAfterTheListingAndDirectoriesReachedByTwoPaths) {
    ScratchDir dir;
    const std::string base = dir.path().string();
    std::filesystem::create_directory(dir / "late");
    EXPECT_EQ(path_exists((base + "/late/made.txt").c_str()), 0);
    put_file(dir, "late/made.txt", bytes_of("theirs"));
    EXPECT_EQ(path_exists((base + "/LATE/made.txt").c_str()), 1);
    EXPECT_EQ(host_open((base + "/late/made.txt").c_str(), OpenMode::write_binary), nullptr);
    EXPECT_EQ(path_exists((base + "/late/MADE.TXT").c_str()), 1) << "known in any case once found";
    EXPECT_EQ(test_common::read_file(dir / "late/made.txt"), bytes_of("theirs"));

    for (const bool link_listed_first : {true, false}) {
        SCOPED_TRACE(link_listed_first ? "link listed first" : "link first seen after the create");
        const std::string real = link_listed_first ? "real1" : "real2";
        const std::string link = real + "link";
        std::filesystem::create_directory(dir / real);
        std::filesystem::create_directory_symlink(dir / real, dir / link);
        if (link_listed_first) {
            EXPECT_EQ(path_exists((base + "/" + link + "/new.txt").c_str()), 0);
        }
        StreamGuard made(host_open((base + "/" + real + "/NEW.TXT").c_str(), OpenMode::write_binary));
        ASSERT_NE(made.get(), nullptr);
        EXPECT_EQ(path_exists((base + "/" + link + "/new.txt").c_str()), 1);
        EXPECT_EQ(host_open((base + "/" + link + "/New.Txt").c_str(), OpenMode::write_binary), nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir / real / "New.Txt"));
    }
}

// A directory of some thousand names, half of them there before the first
// lookup and half created through the host, so that its listing grows well
// past its first size: each name is found in another case, a create of a
// case variant is refused, and a name never made is not found.
TEST(PathExists, ManyNamesListedAndCreatedInOneDirectory) {
    ScratchDir dir;
    const std::string base = dir.path().string() + "/";
    constexpr int each = 400;
    for (int i = 0; i < each; ++i) {
        put_file(dir, "old" + std::to_string(i), bytes_of(""));
    }
    for (int i = 0; i < each; ++i) {
        StreamGuard made(host_open((base + "NEW" + std::to_string(i)).c_str(), OpenMode::write_binary));
        ASSERT_NE(made.get(), nullptr) << i;
    }
    for (int i = 0; i < each; ++i) {
        SCOPED_TRACE(i);
        const std::string number = std::to_string(i);
        EXPECT_EQ(path_exists((base + "OLD" + number).c_str()), 1);
        EXPECT_EQ(path_exists((base + "new" + number).c_str()), 1);
        EXPECT_EQ(path_exists((base + "gone" + number).c_str()), 0);
        if (i % 50 == 0) {
            EXPECT_EQ(host_open((base + "Old" + number).c_str(), OpenMode::write_binary), nullptr);
            EXPECT_EQ(host_open((base + "nEW" + number).c_str(), OpenMode::write_binary), nullptr);
        }
    }
    const auto names = std::distance(std::filesystem::directory_iterator(dir.path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(names, 2 * each);
}

class SetDateTime : public ::testing::Test {
protected:
    // A new file, written and flushed, its times set back to `earlier`, and
    // its stream still open; path_ names it.
    HostStream* written_file() {
        path_ = (dir_ / ("dated" + std::to_string(files_++))).string();
        HostStream* stream = host_open(path_.c_str(), OpenMode::write_binary);
        EXPECT_NE(stream, nullptr);
        if (stream != nullptr) {
            EXPECT_EQ(host_write("content", 1, 7, stream), 7u);
            EXPECT_EQ(host_flush(stream), 0);
            set_times(path_, earlier);
        }
        return stream;
    }
    static constexpr std::time_t earlier = 1000000000;
    ScratchDir dir_;
    std::string path_;
    int files_ = 0;
};

TEST_F(SetDateTime, ValidPackedValueBecomesModificationAndAccessTimeInLocalTime) {
    struct Case {
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {2001, 2, 3, 4, 5, 6},
        {1980, 1, 1, 0, 0, 0},
        {2000, 2, 29, 12, 30, 58},
        {2107, 12, 31, 23, 59, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        StreamGuard stream(written_file());
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(host_set_date_time(stream.get(),
                                     dos_time_stamp(c.year, c.month, c.day, c.hour, c.minute, c.second)),
                  0);
        EXPECT_EQ(stream.close_now(), 0);
        const std::time_t expected = local_seconds(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(stat_of(path_).st_mtime, expected);
        EXPECT_EQ(stat_of(path_).st_atime, expected);
    }
}

TEST_F(SetDateTime, PackedValueNamingNoValidDateOrTimeIsRefusedAndTimesStay) {
    struct Case {
        const char* what;
        std::uint32_t packed;
    };
    const Case cases[] = {
        {"all fields 0", 0},
        {"month 0", dos_time_stamp(2001, 0, 3, 4, 5, 6)},
        {"month 13", dos_time_stamp(2001, 13, 3, 4, 5, 6)},
        {"day 0", dos_time_stamp(2001, 2, 0, 4, 5, 6)},
        {"30 February of a leap year", dos_time_stamp(2000, 2, 30, 4, 5, 6)},
        {"29 February of 2001", dos_time_stamp(2001, 2, 29, 4, 5, 6)},
        {"29 February of 2100", dos_time_stamp(2100, 2, 29, 4, 5, 6)},
        {"31 April", dos_time_stamp(2001, 4, 31, 4, 5, 6)},
        {"hour 24", dos_time_stamp(2001, 2, 3, 24, 0, 0)},
        {"minute 60", dos_time_stamp(2001, 2, 3, 4, 60, 0)},
        {"second 60", dos_time_stamp(2001, 2, 3, 4, 5, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamGuard stream(written_file());
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(host_set_date_time(stream.get(), c.packed), -1);
        EXPECT_EQ(stream.close_now(), 0);
        EXPECT_EQ(stat_of(path_).st_mtime, earlier);
        EXPECT_EQ(stat_of(path_).st_atime, earlier);
    }
}

TEST_F(SetDateTime, BytesStillHeldWhenTheTimeIsSetDoNotChangeItLater) {
    const std::string fresh = (dir_ / "fresh.bin").string();
    StreamGuard stream(host_open(fresh.c_str(), OpenMode::write_binary));
    ASSERT_NE(stream.get(), nullptr);
    ASSERT_EQ(host_write("held", 1, 4, stream.get()), 4u);
    EXPECT_EQ(host_set_date_time(stream.get(), dos_time_stamp(2001, 2, 3, 4, 5, 6)), 0);
    EXPECT_EQ(stream.close_now(), 0);
    EXPECT_EQ(stat_of(fresh).st_mtime, local_seconds(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(test_common::read_file(fresh), bytes_of("held"));
}

TEST(SetAttributes, ReadOnlyBitRemovesEveryWriteBitOtherwiseTheOwnerMayWrite) {
    struct Case {
        unsigned attributes;
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {
        {0x01, 0666, 0444},
        {0x21, 0644, 0444},
        {0x27, 0600, 0400},
        {0x20, 0444, 0644},
        {0x00, 0400, 0600},
        {0x06, 0444, 0644},  // hidden and system change nothing else
        {0x20, 0664, 0664},
    };
    ScratchDir dir;
    const std::string path = put_file(dir, "file.bin", bytes_of("x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attributes 0x" << std::hex << c.attributes << " on 0"
                                          << std::oct << c.before);
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        StreamGuard stream(host_open(path.c_str(), OpenMode::read));
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(host_set_attributes(stream.get(), c.attributes), 0);
        EXPECT_EQ(permissions_of(path), c.after);
    }
}

// An abandoned output file keeps the bytes written to it; one that received
// none is removed, but only while its name still stands for it: a file
// another process put in its place stays.
TEST(CloseAbandoned, RemovesOnlyAnEmptyFileItCreated) {
    struct Case {
        const char* what;
        std::string written;
        bool name_taken_over;
        bool stays;
    };
    const Case cases[] = {
        {"nothing written", "", false, false},
        {"one byte, still held", "x", false, true},
        {"nothing written, the name taken by another file", "", true, true},
    };
    ScratchDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "out" + std::to_string(n++);
        const std::string path = (dir / name).string();
        HostStream* stream = host_open(path.c_str(), OpenMode::write_binary);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(host_write(c.written.data(), 1, c.written.size(), stream), c.written.size());
        if (c.name_taken_over) {
            ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
            put_file(dir, name, bytes_of(""));
        }
        host_close_abandoned(stream);
        EXPECT_EQ(std::filesystem::exists(path), c.stays);
        if (c.stays) {
            EXPECT_EQ(test_common::read_file(path), bytes_of(c.written));
        }
    }
}

// The date, time and attributes go to the file the stream wrote, through the
// stream: never to whatever its name stands for by then, such as a symbolic
// link put in its place.
TEST(FileTime, SettingsReachTheWrittenFileNotWhatItsNameNowStandsFor) {
    ScratchDir dir;
    const std::string target = put_file(dir, "target.bin", bytes_of("t"));
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    set_times(target, 1000000000);
    const std::string name = (dir / "out.bin").string();
    const std::string moved = (dir / "moved.bin").string();

    StreamGuard stream(host_open(name.c_str(), OpenMode::write_binary));
    ASSERT_NE(stream.get(), nullptr);
    ASSERT_EQ(host_write("data", 1, 4, stream.get()), 4u);
    ASSERT_EQ(std::rename(name.c_str(), moved.c_str()), 0);
    std::filesystem::create_symlink(target, name);
    EXPECT_EQ(apply_time_and_mode(stream.get(), dos_time_stamp(2001, 2, 3, 4, 5, 6), 0x21, 0), 0);
    EXPECT_EQ(stream.close_now(), 0);

    EXPECT_EQ(test_common::read_file(moved), bytes_of("data"));
    EXPECT_EQ(stat_of(moved).st_mtime, local_seconds(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(permissions_of(moved) & 0222, 0u) << "read-only";
    EXPECT_EQ(test_common::read_file(target), bytes_of("t"));
    EXPECT_EQ(stat_of(target).st_mtime, 1000000000);
    EXPECT_EQ(permissions_of(target), 0644u);
}

// Applied to a file still being written, with its last bytes held in the
// stream's buffer, before the stream is closed.
TEST(FileTime, ExtractedFileGetsItsDateTimeAndForDosEntriesItsAttributes) {
    const std::uint32_t stamp = dos_time_stamp(2001, 2, 3, 4, 5, 6);
    const std::time_t stamp_seconds = local_seconds(2001, 2, 3, 4, 5, 6);
    struct Case {
        const char* what;
        std::uint32_t time_stamp;
        std::uint16_t file_mode;
        std::uint16_t host_os;
        int result;
        bool dated;  // false: the file keeps the time it was written at
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {
        {"read-only archive file", stamp, 0x21, 0, 0, true, 0644, 0444},
        {"volume and directory bits only", stamp, 0x18, 0, 0, true, 0640, 0640},
        {"every bit", stamp, 0xFF, 0, 0, true, 0644, 0444},
        {"other host: attributes untouched", stamp, 0x21, 2, 0, true, 0644, 0644},
        {"time stamp 0 is no date, attributes still set", 0, 0x01, 0, -1, false, 0644, 0444},
    };
    ScratchDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / ("out" + std::to_string(n++))).string();
        const std::time_t written = std::time(nullptr);
        StreamGuard stream(host_open(path.c_str(), OpenMode::write_binary));
        ASSERT_NE(stream.get(), nullptr);
        ASSERT_EQ(host_write("data", 1, 4, stream.get()), 4u);
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_EQ(apply_time_and_mode(stream.get(), c.time_stamp, c.file_mode, c.host_os), c.result);
        EXPECT_EQ(stream.close_now(), 0);
        if (c.dated) {
            EXPECT_EQ(stat_of(path).st_mtime, stamp_seconds);
        } else {
            EXPECT_GE(stat_of(path).st_mtime, written);
        }
        EXPECT_EQ(permissions_of(path), c.after);
        EXPECT_EQ(test_common::read_file(path), bytes_of("data"));
    }
}

}  // namespace
