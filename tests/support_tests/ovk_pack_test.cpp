// The ovk_pack command: what it stores for each file and each method.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ovk_reader.h"
#include "reference_decoder.h"
#include "test_data.h"

namespace ovk_test {
namespace {

namespace fs = std::filesystem;

// Runs the ovk_pack program as a user would, through the shell, and examines the archive it leaves
// behind. A test writes input files with a fixed modification time, calls pack with a command line
// and parses OUT.OVK with read_archive. Names, times and flags are checked in the headers, and the
// data is decoded with the reference decoders. All paths lie below dir_, which SetUp creates and
// TearDown deletes, so the helpers work only between the two.
class OvkPack : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per build and test, so that parallel runs do not meet.
        dir_ = fs::temp_directory_path() /
               ("ovk_pack_test_" + std::to_string(std::hash<std::string>{}(OVK_PACK_BINARY)) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier run left if it ended before TearDown, so that no old OUT.OVK can
        // be mistaken for a new one.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Gives the file the local time February 3, 04:05:06 of the given year. The seconds are even
    // because a DOS time stamp counts them in steps of two.
    void write_file(const std::string& name, const Bytes& content, int year) {
        {
            // The inner scope closes the file before its time is set; a later flush would replace
            // the time with the current one.
            std::ofstream file(dir_ / name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
        std::tm local{};
        local.tm_year = year - 1900;
        // tm_mon counts from 0, so 1 is February, the month 2 passed to dos_time_stamp in the
        // tests.
        local.tm_mon = 1;
        local.tm_mday = 3;
        local.tm_hour = 4;
        local.tm_min = 5;
        local.tm_sec = 6;
        // A negative value lets mktime work out whether daylight saving time applies.
        local.tm_isdst = -1;
        const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
        fs::last_write_time(dir_ / name, std::chrono::file_clock::from_sys(when));
    }

    int pack(const std::string& arguments) {
        // OVK_PACK_BINARY is a string literal that the compiler joins with its neighbours. The cd
        // makes relative names in the arguments refer to dir_, and the stored names are therefore
        // relative too.
        const std::string command = "cd '" + dir_.string() + "' && '" OVK_PACK_BINARY "' " + arguments + " 2>/dev/null";
        // The result is the status from std::system, so the tests compare it with 0 and do not
        // read an exit code from it.
        return std::system(command.c_str());
    }

    Bytes archive_bytes() {
        // If no archive was written the stream does not open and the result is empty.
        std::ifstream file(dir_ / "OUT.OVK", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

TEST_F(OvkPack, StoresNamesTimesAndDataForEveryMethod) {
    const Bytes text = text_like(100000);
    const Bytes binary = concat(noise(5000), Bytes(5000, 0x55));
    write_file("A.TXT", text, 2001);
    write_file("sub/B.BIN", binary, 2002);
    // All methods write to the same OUT.OVK; finding two entries after each run shows that the
    // archive is replaced and not extended.
    for (int method = 0; method <= 4; ++method) {
        ASSERT_EQ(pack("-m " + std::to_string(method) + " -b 3000 OUT.OVK A.TXT sub/B.BIN"), 0);
        const ReadArchive archive = read_archive(archive_bytes());
        EXPECT_EQ(archive.main.name, "OUT.OVK");
        EXPECT_EQ(archive.main.file_type, 2);
        // The archive carries the newer of the two file times, here that of B.BIN.
        EXPECT_EQ(archive.main.time_stamp, dos_time_stamp(2002, 2, 3, 4, 5, 6));
        ASSERT_EQ(archive.entries.size(), 2u);

        const HeaderFields& a = archive.entries[0].header;
        const HeaderFields& b = archive.entries[1].header;
        EXPECT_EQ(a.name, "A.TXT");
        EXPECT_EQ(a.entry_pos, 0);
        EXPECT_EQ(b.name, "sub\\B.BIN");
        // entry_pos is the index where the file name starts after its path: "sub\" has four
        // characters. The separator is stored as a backslash although the command line used a
        // slash.
        EXPECT_EQ(b.entry_pos, 4);
        EXPECT_EQ(a.time_stamp, dos_time_stamp(2001, 2, 3, 4, 5, 6));
        EXPECT_EQ(b.time_stamp, dos_time_stamp(2002, 2, 3, 4, 5, 6));
        for (const ReadEntry& entry : archive.entries) {
            EXPECT_EQ(entry.header.method, method);
            EXPECT_EQ(entry.header.file_type, 0);
            EXPECT_EQ(entry.header.file_mode, 0x20);
            EXPECT_EQ(entry.header.host_os, 0);
        }
        EXPECT_EQ(reference_decode(method, archive.entries[0].data, a.original_size), text) << method;
        EXPECT_EQ(reference_decode(method, archive.entries[1].data, b.original_size), binary) << method;
        EXPECT_EQ(a.file_crc, crc32(text));
        EXPECT_EQ(b.file_crc, crc32(binary));
    }
}

TEST_F(OvkPack, TextFlagAndBlockSize) {
    write_file("A.TXT", text_like(5000), 2001);
    ASSERT_EQ(pack("-t -m 2 -b 100 OUT.OVK A.TXT"), 0);
    const ReadArchive archive = read_archive(archive_bytes());
    ASSERT_EQ(archive.entries.size(), 1u);
    EXPECT_EQ(archive.entries[0].header.file_type, 1);
    std::vector<LzhBlockInfo> blocks;
    reference_lzh_decode(archive.entries[0].data, 5000, &blocks);
    // The last block may hold fewer symbols, so a second block is needed before the first can be
    // expected to be full.
    ASSERT_GT(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 100u);
}

TEST_F(OvkPack, RefusesBadCommandLines) {
    // A.TXT exists, so the lines that name it can fail only because of their options: a method
    // above 4, a block size outside 1 to 65,536, or an unknown switch. The other two lack an input
    // file.
    write_file("A.TXT", text_like(10), 2001);
    for (const char* arguments : {"-m 5 OUT.OVK A.TXT", "-b 0 OUT.OVK A.TXT", "-b 65537 OUT.OVK A.TXT",
                                  "OUT.OVK", "-x OUT.OVK A.TXT", "OUT.OVK MISSING.TXT"}) {
        EXPECT_NE(pack(arguments), 0) << arguments;
    }
}

}  // namespace
}  // namespace ovk_test
