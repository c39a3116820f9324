// Entries of 2 GiB and more (sizes up to 4 GiB - 1) are listed, tested and
// skipped as data. Their data are runs of zero bytes left as holes in the
// archive file, so that the archives take no room; on a memory file system
// reading the holes costs little more than the CRC of the bytes.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Bytes;

// Where an archive with holes is cheapest to read: a memory file system hands
// out the zeros of a hole without storing them.
fs::path sparse_friendly_base() {
    struct statfs info {};
    if (statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

// The header of a stored binary entry of `size` zero bytes.
ovk_test::HeaderFields zero_entry_header(const std::string& name, std::uint32_t size) {
    ovk_test::HeaderFields fields;
    fields.name = name;
    fields.compressed_size = size;
    fields.original_size = size;
    fields.file_crc = ovk_test::crc32_of_zeros(size);
    fields.time_stamp = example_time;
    fields.file_mode = 0x20;
    return fields;
}

// An archive file written piece by piece; runs of zeros become holes.
class SparseArchive {
public:
    SparseArchive() { append(ovk_test::header_bytes(ovk_test::main_header_fields("ARC.OVK", example_time))); }
    SparseArchive& zero_entry(const std::string& name, std::uint32_t size) {
        append(ovk_test::header_bytes(zero_entry_header(name, size)));
        pieces_.push_back({{}, size});
        return *this;
    }
    SparseArchive& entry(const ovk_test::Entry& entry) {
        append(ovk_test::header_bytes(entry.header));
        append(entry.data);
        return *this;
    }
    // Writes the pieces and the end marker.
    void write_to(const fs::path& path) {
        append(Bytes(ovk_test::kEndMarker.begin(), ovk_test::kEndMarker.end()));
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path.string());
        for (const Piece& piece : pieces_) {
            if (write(fd, piece.bytes.data(), piece.bytes.size()) != static_cast<ssize_t>(piece.bytes.size()) ||
                lseek(fd, static_cast<off_t>(piece.hole), SEEK_CUR) < 0) {
                close(fd);
                throw std::runtime_error("cannot write " + path.string());
            }
        }
        close(fd);
    }
    // Where the next piece begins.
    std::uint64_t position() const {
        std::uint64_t total = 0;
        for (const Piece& piece : pieces_) total += piece.bytes.size() + piece.hole;
        return total;
    }

private:
    struct Piece {
        Bytes bytes;
        std::uint64_t hole = 0;
    };
    void append(const Bytes& bytes) { pieces_.push_back({bytes, 0}); }
    std::vector<Piece> pieces_;
};

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Frames the stored copy shows for `size` bytes of data starting at archive
// position `start`: one before the first block and one after each block; the
// first block ends on a multiple of 4096.
int stored_copy_frames(std::uint64_t start, std::uint64_t size) {
    const std::uint64_t first = std::min<std::uint64_t>(size, 4096 - start % 4096);
    return size == 0 ? 1 : static_cast<int>(2 + (size - first + 4095) / 4096);
}

// The text with each run of indicator frames written as "[N frames from I]",
// so that a run of hundreds of thousands of frames compares, and fails, as a
// short line.
std::string collapse_frames(const std::string& text) {
    static const std::string symbols = "|/-\\";
    std::string collapsed;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t count = 0;
        std::size_t first = 0;
        while (i + 6 <= text.size() && text[i] == '(' && text.compare(i + 2, 4, ")\b\b\b") == 0 &&
               symbols.find(text[i + 1]) != std::string::npos) {
            if (count == 0) first = symbols.find(text[i + 1]);
            ++count;
            i += 6;
        }
        if (count > 0) {
            collapsed += "[" + std::to_string(count) + " frames from " + std::to_string(first) + "]";
        } else {
            collapsed += text[i++];
        }
    }
    return collapsed;
}

class LargeEntry : public ::testing::Test {
protected:
    test_common::ScratchDir scratch{sparse_friendly_base()};
    RunResult deovk(const std::vector<std::string>& arguments) { return run_deovk(scratch.path(), arguments); }
};

constexpr std::uint32_t big_size = 3000000000u;

TEST_F(LargeEntry, ThreeGigabyteEntryIsListedTestedAndSkippedWhole) {
    SparseArchive archive;
    archive.zero_entry("BIG.BIN", big_size);
    const std::uint64_t big_data_start = archive.position() - big_size;
    archive.entry(example_entry());
    archive.write_to(scratch / "arc.ovk");
    const std::string crc = hex8(ovk_test::crc32_of_zeros(big_size));

    RunResult result = deovk({"l", "arc"});
    EXPECT_EQ(result.output,
              banner + archive_opening("ARC.OVK") + listing_heading +
                  "BIG.BIN      3000000000 3000000000 1.000 01-02-03 04:05:06 " + crc + " A--W B 0   \n" +
                  "HI.TXT                3          3 1.000 01-02-03 04:05:06 ED6F7A7A A--W T 0   \n" +
                  totals_dashes + "     2 files 3000000003 3000000003 1.000 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);

    result = deovk({"t", "arc"});
    const int big_frames = stored_copy_frames(big_data_start, big_size);
    EXPECT_EQ(collapse_frames(result.output),
              collapse_frames(banner + archive_opening("ARC.OVK") + testing("BIG.BIN") + frames(big_frames) +
                              "CRC OK\n" + testing("HI.TXT") + frames(2, big_frames % 4) + "CRC OK\n" +
                              "    2 file(s)\n"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");

    // An entry that gets no file is skipped whole, and the next one is read.
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "work" / "BIG.BIN");
    result = run_deovk(scratch / "work", {"e", "../arc"});
    EXPECT_EQ(result.output, banner + archive_opening("../ARC.OVK") + padded("BIG.BIN") +
                                 " exists, Skipped BIG.BIN\n" + extracting("HI.TXT") + frames(2) +
                                 "CRC OK\n    1 file(s)\n" + fatal("Found     1 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(test_common::read_file(scratch / "work" / "HI.TXT"), ovk_test::to_bytes("hi\r\n"));
}

// Just past 2 GiB, so that the file stays small enough to write in a test:
// the entry is extracted whole, with its true size, and the next one after it.
TEST_F(LargeEntry, EntryPastTwoGigabytesIsExtractedWhole) {
    constexpr std::uint32_t size = 0x80000000u + 5u;
    SparseArchive archive;
    archive.zero_entry("BIG.BIN", size);
    const std::uint64_t data_start = archive.position() - size;
    archive.entry(example_entry());
    archive.write_to(scratch / "arc.ovk");

    fs::create_directories(scratch / "work");
    const RunResult result = run_deovk(scratch / "work", {"x", "../arc"});
    const int big_frames = stored_copy_frames(data_start, size);
    EXPECT_EQ(collapse_frames(result.output),
              collapse_frames(banner + archive_opening("../ARC.OVK") + extracting("BIG.BIN") +
                              frames(big_frames) + "CRC OK\n" + extracting("HI.TXT") +
                              frames(2, big_frames % 4) + "CRC OK\n" + "    2 file(s)\n"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");
    const fs::path big = scratch / "work" / "BIG.BIN";
    EXPECT_EQ(fs::file_size(big), size);
    fs::remove(big);
    EXPECT_EQ(test_common::read_file(scratch / "work" / "HI.TXT"), ovk_test::to_bytes("hi\r\n"));
}

TEST_F(LargeEntry, TotalsOfThreeGigabytesDoNotWrap) {
    SparseArchive archive;
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN"}) archive.zero_entry(name, 1000000000u);
    archive.write_to(scratch / "arc.ovk");
    const std::string line_end = " 1.000 01-02-03 04:05:06 " + hex8(ovk_test::crc32_of_zeros(1000000000u)) +
                                 " A--W B 0   \n";
    const RunResult result = deovk({"l", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + listing_heading +
                                 "A.BIN        1000000000 1000000000" + line_end +
                                 "B.BIN        1000000000 1000000000" + line_end +
                                 "C.BIN        1000000000 1000000000" + line_end + totals_dashes +
                                 "     3 files 3000000000 3000000000 1.000 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
}  // namespace e2e
