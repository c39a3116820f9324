// Files of the host layer: the existence test and the directories of a
// path, abandoned files, packed DOS dates and attribute bits carried over to
// the file system, and the date, time and attributes an extracted file
// receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

// Whether path exists under dirfd as the tool asks it when it extracts: its
// directory part resolved, then its last component tested.
int exists_under(int dirfd, const std::string& path, KeptListings* kept) {
    std::string file_name;
    const int directory = host_directory_of(dirfd, path.c_str(), kept, file_name);
    return directory < 0 ? 0 : host_exists_at(directory, file_name.c_str(), kept);
}

// Makes a file as another process would, once a change made now is sure to
// give the directory a change time other than the one it has, also where
// the file system's clock ticks coarsely.
void make_after_a_tick(const ScratchDir& dir, const std::string& name) {
    const struct stat before = stat_of(dir.path().string());
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > before.st_ctim.tv_sec ||
            (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec)) {
            break;
        }
        usleep(1000);
    }
    put_file(dir, name, bytes_of("theirs"));
}

// Every kind of entry exists, in any case of its letters; a name only
// beginning with an existing one, or only the beginning of one, does not:
// asked by the user's path (path_exists) and as the tool extracts
// (host_directory_of and host_exists_at, one KeptListings for all).
TEST(NamesExist, AnyKindOfDirectoryEntryExistsWhateverTheCaseOfItsName) {
    ScratchDir dir;
    put_file(dir, ".hidden", bytes_of("h"));
    put_file(dir, "readme.txt", bytes_of("r"));
    put_file(dir, "demo.ovk.bak", bytes_of("d"));
    put_file(dir, "az.txt", bytes_of("a"));
    put_file(dir, "`{.txt", bytes_of("b"));
    std::filesystem::create_directory(dir / "subdir");
    put_file(dir, "subdir/inner.dat", bytes_of("i"));
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const std::string plain = dir / "locked";
    put_file(dir, "locked", bytes_of("l"));
    std::filesystem::permissions(plain, std::filesystem::perms::none);
    const std::string base = dir.path().string() + "/";

    struct Case {
        std::string name;
        int exists;
    };
    const Case cases[] = {
        {".hidden", 1},
        {"subdir", 1},
        {"dangling", 1},
        {"locked", 1},
        {"README.TXT", 1},
        {"ReadMe.Txt", 1},
        {"SUBDIR\\INNER.DAT", 1},
        {"Subdir//inner.dat", 1},
        // Both ends of the alphabet fold; the bytes beside the letters do not.
        {"AZ.TXT", 1},
        {"aZ.Txt", 1},
        {"`{.TXT", 1},
        {"@[.txt", 0},
        {"@{.txt", 0},
        {"missing.txt", 0},
        {"nodir/readme.txt", 0},
        {"readme.txt/inner", 0},
        // Names of other lengths that begin alike, either way round.
        {"DEMO.OVK", 0},
        {"README.TXT.BAK", 0},
        {"SUB\\INNER.DAT", 0},
        {"SUBDIRX\\INNER.DAT", 0},
    };
    const unit::DirectoryFd directory(dir.path());
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_exists((base + c.name).c_str()), c.exists);
        EXPECT_EQ(exists_under(directory.get(), c.name, kept.get()), c.exists);
    }
    EXPECT_EQ(path_exists(""), 0);
    // A path that ends in a separator names its last directory.
    EXPECT_EQ(path_exists((base + "SUBDIR\\").c_str()), 1);
    EXPECT_EQ(path_exists((base + "nodir/").c_str()), 0);
}

// The directory part is found as spelled, else as the first in byte order
// of the names equal to it without regard to case; never through a symbolic
// link, a file or '..'. The last component comes back as file_name.
TEST(DirectoryOf, EachComponentAsSpelledOrInAnotherCaseNeverThroughALink) {
    ScratchDir dir;
    ScratchDir elsewhere;
    for (const char* name : {"Sub", "Sub/Deep", "twin", "TWIN", "Twin"}) {
        std::filesystem::create_directory(dir / name);
        std::string marker = std::string("in-") + name;
        std::replace(marker.begin(), marker.end(), '/', '-');
        put_file(dir, std::string(name) + "/" + marker, bytes_of(""));
    }
    put_file(dir, "plain", bytes_of("p"));
    std::filesystem::create_directory_symlink(elsewhere.path(), dir / "LINK");

    struct Case {
        const char* path;
        const char* marker;  // a file in the directory expected; nullptr: -1
        const char* file_name;
    };
    const Case cases[] = {
        {"Sub\\Deep\\x.txt", "in-Sub-Deep", "x.txt"},
        {"SUB/deep/X.TXT", "in-Sub-Deep", "X.TXT"},
        {"\\\\sub//DEEP\\\\", "in-Sub-Deep", ""},
        {"./Sub\\.\\a", "in-Sub", "a"},
        {"twin\\a", "in-twin", "a"},
        {"TWIN\\a", "in-TWIN", "a"},
        {"tWIN\\a", "in-TWIN", "a"},  // TWIN < Twin < twin
        {"LINK\\IN.TXT", nullptr, "IN.TXT"},
        {"link\\IN.TXT", nullptr, "IN.TXT"},
        {"Sub\\..\\Sub\\a", nullptr, "a"},
        {"..\\a", nullptr, "a"},
        {"plain\\a", nullptr, "a"},
        {"missing\\a", nullptr, "a"},
    };
    const unit::DirectoryFd start(dir.path());
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string file_name = "unchanged";
        const int directory = host_directory_of(start.get(), c.path, kept.get(), file_name);
        EXPECT_EQ(file_name, c.file_name);
        if (c.marker == nullptr) {
            EXPECT_EQ(directory, -1);
            continue;
        }
        ASSERT_GE(directory, 0);
        EXPECT_NE(directory, start.get());
        EXPECT_EQ(host_exists_at(directory, c.marker, kept.get()), 1);
    }
    std::string file_name;
    EXPECT_EQ(host_directory_of(start.get(), "file.txt", kept.get(), file_name), start.get());
    EXPECT_EQ(file_name, "file.txt");
    EXPECT_EQ(host_directory_of(AT_FDCWD, "file.txt", kept.get(), file_name), AT_FDCWD);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// The directory resolved last serves the next path of the same directory
// part, but only under the same directory: a descriptor number the caller
// has since given to another directory is resolved in that one.
TEST(DirectoryOf, TheLastDirectoryServesAgainOnlyUnderTheSameDirectory) {
    ScratchDir one;
    ScratchDir two;
    for (const ScratchDir* dir : {&one, &two}) {
        std::filesystem::create_directory(*dir / "sub");
        put_file(*dir, dir == &one ? "sub/in-one" : "sub/in-two", bytes_of(""));
    }
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    const int start = open(one.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(start, 0);
    std::string file_name;
    const int first = host_directory_of(start, "SUB\\A", kept.get(), file_name);
    ASSERT_GE(first, 0);
    EXPECT_EQ(host_directory_of(start, "SUB\\B", kept.get(), file_name), first);
    EXPECT_EQ(file_name, "B");

    const int other = open(two.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(dup2(other, start), start);
    close(other);
    const int again = host_directory_of(start, "SUB\\C", kept.get(), file_name);
    ASSERT_GE(again, 0);
    EXPECT_EQ(host_exists_at(again, "in-two", kept.get()), 1);
    EXPECT_EQ(host_exists_at(again, "in-one", kept.get()), 0);
    close(start);
}

// A directory that may be searched and written but not read: a name there
// as spelled exists; for any other a case variant cannot be ruled out, and
// the answer says so. Run as an unprivileged user, for whom the permission
// holds; prints what it found.
void report_unlistable_directory(const std::string& base) {
    if (geteuid() == 0 && (chown(base.c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        std::_Exit(2);
    }
    const std::string locked = base + "/locked";
    if (mkdir(locked.c_str(), 0700) != 0 || mkdir((locked + "/inner").c_str(), 0700) != 0) {
        std::_Exit(3);
    }
    test_common::write_file(locked + "/there.txt", bytes_of("t"));
    chmod(locked.c_str(), 0333);
    const unit::DirectoryFd start{std::filesystem::path(base)};
    const unit::KeptGuard kept = unit::new_kept();
    std::string file_name;
    const int directory = host_directory_of(start.get(), "locked\\new.txt", kept.get(), file_name);
    const int fresh = host_exists_at(directory, "new.txt", kept.get());
    const int why = errno;
    const int there = host_exists_at(directory, "there.txt", kept.get());
    const int there_in_capitals = host_exists_at(directory, "THERE.TXT", kept.get());
    const int unkept = host_exists_at(directory, "new.txt", nullptr);
    // Within it, a directory is found as spelled only.
    const int inner = host_directory_of(start.get(), "locked/inner/x", kept.get(), file_name) >= 0 ? 1 : 0;
    const int inner_in_capitals = host_directory_of(start.get(), "locked/INNER/x", kept.get(), file_name) >= 0 ? 1 : 0;
    // The user's path: not known to exist, and not created.
    const int path = path_exists((locked + "/NEW.TXT").c_str());
    const int created = host_open((locked + "/new.txt").c_str(), OpenMode::write_binary) != nullptr ? 1 : 0;
    std::fprintf(stderr, "opened=%d new=%d %s there=%d THERE=%d unkept=%d inner=%d INNER=%d path=%d created=%d\n",
                 directory >= 0 ? 1 : 0, fresh, why == EACCES ? "EACCES" : "other", there, there_in_capitals, unkept,
                 inner, inner_in_capitals, path, created);
    chmod(locked.c_str(), 0700);
    std::_Exit(0);
}

TEST(ExistsAt, ADirectoryThatCannotBeListedLeavesACaseVariantOpen) {
    ScratchDir dir;
    EXPECT_EXIT(report_unlistable_directory(dir.path().string()), ::testing::ExitedWithCode(0),
                "opened=1 new=-1 EACCES there=1 THERE=-1 unkept=-1 inner=1 INNER=0 path=0 created=0");
}

// A listed directory is listed again when someone else has changed it, so
// that a name made there after the listing is seen in any case: also one
// made just before a create of the caller's own, which moves the change time
// on too. The caller's own creates are in the listing.
TEST(ExistsAt, NamesSomeoneElseMadeAfterTheListingAreSeenInAnyCase) {
    ScratchDir dir;
    const unit::DirectoryFd directory(dir.path());
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(host_exists_at(directory.get(), "E1.TXT", kept.get()), 0);
    make_after_a_tick(dir, "e1.txt");
    EXPECT_EQ(host_exists_at(directory.get(), "E1.TXT", kept.get()), 1);

    make_after_a_tick(dir, "e2.txt");
    HostStream* mine = host_create_at(directory.get(), "MINE.TXT", OpenMode::write_binary, kept.get(), false);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(host_close(mine), 0);
    EXPECT_EQ(host_exists_at(directory.get(), "E2.TXT", kept.get()), 1);
    EXPECT_EQ(host_exists_at(directory.get(), "mine.txt", kept.get()), 1);

    // The exclusive create never replaces a name, whatever the listing says.
    EXPECT_EQ(host_create_at(directory.get(), "e1.txt", OpenMode::write_binary, kept.get(), false), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test_common::read_file(dir / "e1.txt"), bytes_of("theirs"));
}

// A directory of some thousand names, half of them there before the first
// test and half created through the host, so that its listing grows well
// past its first size: each name is found in another case, and a name never
// made is not found.
TEST(ExistsAt, ManyNamesListedAndCreatedInOneDirectory) {
    ScratchDir dir;
    constexpr int each = 400;
    for (int i = 0; i < each; ++i) {
        put_file(dir, "old" + std::to_string(i), bytes_of(""));
    }
    const unit::DirectoryFd directory(dir.path());
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    for (int i = 0; i < each; ++i) {
        const std::string name = "NEW" + std::to_string(i);
        ASSERT_EQ(host_exists_at(directory.get(), name.c_str(), kept.get()), 0) << i;
        StreamGuard made(host_create_at(directory.get(), name.c_str(), OpenMode::write_binary, kept.get(), false));
        ASSERT_NE(made.get(), nullptr) << i;
    }
    const std::string base = dir.path().string() + "/";
    for (int i = 0; i < each; ++i) {
        SCOPED_TRACE(i);
        const std::string number = std::to_string(i);
        EXPECT_EQ(host_exists_at(directory.get(), ("OLD" + number).c_str(), kept.get()), 1);
        EXPECT_EQ(host_exists_at(directory.get(), ("new" + number).c_str(), kept.get()), 1);
        EXPECT_EQ(host_exists_at(directory.get(), ("gone" + number).c_str(), kept.get()), 0);
        if (i % 50 == 0) {
            EXPECT_EQ(path_exists((base + "nEW" + number).c_str()), 1);
            EXPECT_EQ(host_open((base + "Old" + number).c_str(), OpenMode::write_binary), nullptr);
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
// another process put in its place stays. The same for a file host_open made
// (host_close_abandoned) and one host_create_at made (host_close_abandoned_at).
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
    const unit::DirectoryFd directory(dir.path());
    const unit::KeptGuard kept = unit::new_kept();
    ASSERT_NE(kept, nullptr);
    int n = 0;
    for (const bool at : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (at ? ", host_create_at" : ", host_open"));
            const std::string name = "out" + std::to_string(n++);
            const std::string path = (dir / name).string();
            HostStream* stream =
                at ? host_create_at(directory.get(), name.c_str(), OpenMode::write_binary, kept.get(), false)
                   : host_open(path.c_str(), OpenMode::write_binary);
            ASSERT_NE(stream, nullptr);
            ASSERT_EQ(host_write(c.written.data(), 1, c.written.size(), stream), c.written.size());
            if (c.name_taken_over) {
                ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
                put_file(dir, name, bytes_of(""));
            }
            if (at) {
                host_close_abandoned_at(stream, directory.get(), name.c_str());
            } else {
                host_close_abandoned(stream);
            }
            EXPECT_EQ(std::filesystem::exists(path), c.stays);
            if (c.stays) {
                EXPECT_EQ(test_common::read_file(path), bytes_of(c.written));
            }
        }
    }
}

// Runs in a child process whose files may not grow past a limit, as on a
// full disk; prints what became of each abandoned file.
void report_abandoned_unstored_files(const std::string& base) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const unit::DirectoryFd directory{std::filesystem::path(base)};
    const unit::KeptGuard kept = unit::new_kept();
    const std::vector<std::uint8_t> bytes(stream_buffer_size + 5000, 'b');
    const auto abandoned = [&](const char* name, std::size_t count) {
        HostStream* stream = host_create_at(directory.get(), name, OpenMode::write_text, kept.get(), false);
        if (stream == nullptr) {
            return -1;
        }
        host_write(bytes.data(), 1, count, stream);
        host_close_abandoned_at(stream, directory.get(), name);
        struct stat info {};
        return fstatat(directory.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<int>(info.st_size) : -2;
    };
    // Held bytes that fail to go out, and a buffer whose write fails.
    const int held = abandoned("held.txt", 4);
    const int again = abandoned("held.txt", 0);
    const int full = abandoned("full.txt", bytes.size());
    // Part of the bytes reached the disk: the file keeps them.
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int part = abandoned("part.txt", bytes.size());
    std::fprintf(stderr, "held=%d again=%d full=%d part=%d\n", held, again, full, part);
    std::_Exit(0);
}

TEST(CloseAbandoned, AFileNoneOfWhoseBytesReachedTheDiskGoesAndTheNameIsFreeAgain) {
    ScratchDir dir;
    EXPECT_EXIT(report_abandoned_unstored_files(dir.path().string()), ::testing::ExitedWithCode(0),
                "held=-2 again=-2 full=-2 part=4096");
}

// At the process end a file created through host_create_at for the program
// (registered) goes when none of its bytes reached the disk; one with bytes
// is written out; the library's (not registered) are the caller's to close.
TEST(CloseAbandoned, ProcessEndRemovesARegisteredCreatedFileThatReceivedNothing) {
    ScratchDir dir;
    EXPECT_EXIT(
        {
            const unit::DirectoryFd directory(dir.path());
            const unit::KeptGuard kept = unit::new_kept();
            host_create_at(directory.get(), "EMPTY", OpenMode::write_binary, kept.get(), true);
            HostStream* held = host_create_at(directory.get(), "HELD", OpenMode::write_text, kept.get(), true);
            host_write("a\n", 1, 2, held);
            host_create_at(directory.get(), "LIBRARY", OpenMode::write_binary, kept.get(), false);
            host_exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "EMPTY"));
    EXPECT_EQ(test_common::read_file(dir / "HELD"), bytes_of("a\r\n"));
    EXPECT_TRUE(std::filesystem::exists(dir / "LIBRARY"));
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
