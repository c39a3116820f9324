// Buffered streams of the host layer: open modes, text mode, reading,
// seeking, telling, reading by position, writing and failures to store
// written bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using test_common::read_file;
using test_common::ScratchDir;
using unit::bytes_of;
using unit::put_file;
using unit::StreamGuard;
using Bytes = std::vector<std::uint8_t>;

// A recognisable byte at every position, so that a byte read from the wrong
// place shows.
Bytes pattern(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) % 256);
    }
    return bytes;
}

TEST(HostStreamWrite, TextModeStoresEachLfAsCrLfAndBinaryModeStoresBytesUnchanged) {
    const Bytes written = {0x61, 0x0A, 0x0D, 0x0A, 0x1A, 0xFF};
    struct Case {
        const char* what;
        OpenMode mode;
        bool byte_by_byte;
        Bytes stored;
    };
    const Case cases[] = {
        {"text, a write a byte", OpenMode::write_text, true, {0x61, 0x0D, 0x0A, 0x0D, 0x0D, 0x0A, 0x1A, 0xFF}},
        {"text, one write", OpenMode::write_text, false, {0x61, 0x0D, 0x0A, 0x0D, 0x0D, 0x0A, 0x1A, 0xFF}},
        {"binary, a write a byte", OpenMode::write_binary, true, written},
        {"binary, one write", OpenMode::write_binary, false, written},
    };
    ScratchDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / ("out" + std::to_string(n++))).string();
        StreamGuard stream(host_open(path.c_str(), c.mode));
        ASSERT_NE(stream.get(), nullptr);
        if (c.byte_by_byte) {
            for (const std::uint8_t& byte : written) {
                EXPECT_EQ(host_write(&byte, 1, 1, stream.get()), 1u);
            }
        } else {
            EXPECT_EQ(host_write(written.data(), 1, written.size(), stream.get()), written.size());
        }
        EXPECT_EQ(stream.close_now(), 0);
        EXPECT_EQ(read_file(path), c.stored);
    }
}

TEST(HostStreamWrite, LfThatMeetsAFullBufferInTextModeKeepsItsCr) {
    // The CR LF pair of the last byte does not fit the buffer's last place.
    Bytes written(stream_buffer_size - 1, 'a');
    written.push_back(0x0A);
    written.push_back('b');
    ScratchDir dir;
    const std::string path = (dir / "text").string();
    StreamGuard stream(host_open(path.c_str(), OpenMode::write_text));
    ASSERT_NE(stream.get(), nullptr);
    EXPECT_EQ(host_write(written.data(), 1, written.size(), stream.get()), written.size());
    EXPECT_EQ(stream.close_now(), 0);

    Bytes expected(stream_buffer_size - 1, 'a');
    for (const std::uint8_t byte : {std::uint8_t{0x0D}, std::uint8_t{0x0A}, std::uint8_t{'b'}}) {
        expected.push_back(byte);
    }
    EXPECT_EQ(read_file(path), expected);
}

TEST(HostStreamWrite, TextModeWritesOfAnySizeStoreEachLfAsCrLfInOrder) {
    // Line ends alone, in runs, at the first and last byte, and lines longer
    // than the buffer; written whole and in pieces, so that line ends meet
    // the ends of writes and of the buffer at many places.
    struct Case {
        const char* what;
        Bytes text;
    };
    Bytes long_lines = pattern(3 * stream_buffer_size + 5);
    for (std::size_t i = 0; i < long_lines.size(); ++i) {
        if (long_lines[i] == 0x0A || long_lines[i] == 0x0D) {
            long_lines[i] = 'x';
        }
        if (i % (stream_buffer_size + 1) == stream_buffer_size) {
            long_lines[i] = 0x0A;
        }
    }
    Bytes short_lines = pattern(stream_buffer_size + 300);
    for (std::size_t i = 0; i < short_lines.size(); i += 1 + i % 5) {
        short_lines[i] = 0x0A;
    }
    const Case cases[] = {
        {"no line end", Bytes(stream_buffer_size + 10, 'a')},
        {"line ends only", Bytes(stream_buffer_size + 3, 0x0A)},
        {"short lines, CR and LF mixed", short_lines},
        {"lines longer than the buffer", long_lines},
        {"line end first and last", {0x0A, 'a', 0x0D, 0x0A}},
    };
    ScratchDir dir;
    int n = 0;
    for (const Case& c : cases) {
        Bytes expected;
        for (const std::uint8_t byte : c.text) {
            if (byte == 0x0A) {
                expected.push_back(0x0D);
            }
            expected.push_back(byte);
        }
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.text.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const std::string path = (dir / ("text" + std::to_string(n++))).string();
            StreamGuard stream(host_open(path.c_str(), OpenMode::write_text));
            ASSERT_NE(stream.get(), nullptr);
            for (std::size_t done = 0; done < c.text.size(); done += piece) {
                const std::size_t count = std::min(piece, c.text.size() - done);
                ASSERT_EQ(host_write(c.text.data() + done, 1, count, stream.get()), count);
            }
            EXPECT_EQ(stream.close_now(), 0);
            EXPECT_EQ(read_file(path), expected);
        }
    }
}

TEST(HostStreamWrite, ByteFFIsStoredOnTheFastAndTheFlushingPath) {
    ScratchDir dir;
    const std::string path = (dir / "ff").string();
    StreamGuard stream(host_open(path.c_str(), OpenMode::write_binary));
    ASSERT_NE(stream.get(), nullptr);
    const unsigned char ff = 0xFF;
    EXPECT_EQ(host_write(&ff, 1, 1, stream.get()), 1u);
    const Bytes fill(stream_buffer_size - 1, 0x11);
    ASSERT_EQ(host_write(fill.data(), 1, fill.size(), stream.get()), fill.size());
    // The buffer is full: this byte goes through the flush.
    EXPECT_EQ(host_write(&ff, 1, 1, stream.get()), 1u);
    EXPECT_EQ(host_tell(stream.get()), static_cast<int64_t>(stream_buffer_size + 1));
    EXPECT_EQ(stream.close_now(), 0);

    const Bytes stored = read_file(path);
    ASSERT_EQ(stored.size(), stream_buffer_size + 1);
    EXPECT_EQ(stored.front(), 0xFF);
    EXPECT_EQ(stored.back(), 0xFF);
}

TEST(HostStreamOpen, ReadModeRefusesAMissingFileOrADirectoryAndCreatesNothing) {
    ScratchDir dir;
    const std::string missing = (dir / "missing.bin").string();
    EXPECT_EQ(host_open(missing.c_str(), OpenMode::read), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
    EXPECT_EQ(host_open(dir.path().c_str(), OpenMode::read), nullptr) << "a directory holds no bytes";
}

TEST(HostStreamOpen, WriteModesNeverReplaceAnExistingEntry) {
    ScratchDir dir;
    const Bytes content = bytes_of("precious");
    const std::string existing = put_file(dir, "file.txt", content);
    const std::string dangling = (dir / "dangling").string();
    const std::string target = (dir / "nowhere").string();
    std::filesystem::create_symlink(target, dangling);

    for (const OpenMode mode : {OpenMode::write_binary, OpenMode::write_text}) {
        SCOPED_TRACE(mode == OpenMode::write_text ? "text" : "binary");
        EXPECT_EQ(host_open(existing.c_str(), mode), nullptr);
        EXPECT_EQ(read_file(existing), content);
        EXPECT_EQ(host_open(dangling.c_str(), mode), nullptr);
        EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
    }
}

TEST(HostStreamOpen, WriteModeRefusesANameThatDiffersOnlyInCase) {
    // Names are matched without regard to case, so FILE.TXT names the
    // existing file.txt and must not be created beside it.
    ScratchDir dir;
    const Bytes content = bytes_of("precious");
    put_file(dir, "file.txt", content);
    const std::string upper = (dir / "FILE.TXT").string();
    HostStream* stream = host_open(upper.c_str(), OpenMode::write_binary);
    if (stream != nullptr) {
        host_close(stream);
    }
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(upper)));
    EXPECT_EQ(read_file(dir / "file.txt"), content);
}

TEST(HostStreamOpen, NamesAreFoundWithoutRegardToCaseAndWithEitherSeparator) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    put_file(dir, "arc.ovk", bytes_of("A"));
    put_file(dir, "sub/file.txt", bytes_of("F"));
    const std::string base = dir.path().string();

    struct Case {
        std::string path;
        int first_byte;
    };
    const Case cases[] = {
        {base + "/ARC.OVK", 'A'},
        {base + "/Arc.Ovk", 'A'},
        {base + "\\arc.ovk", 'A'},
        {base + "/SUB\\FILE.TXT", 'F'},
        {base + "\\Sub/File.Txt", 'F'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StreamGuard stream(host_open(c.path.c_str(), OpenMode::read));
        ASSERT_NE(stream.get(), nullptr);
        EXPECT_EQ(host_get_byte(stream.get()), c.first_byte);
    }
    // A name that only begins with one on disk, or is only its beginning, is
    // another name.
    for (const char* other : {"/ARC.OVK.BAK", "/ARC.OV", "/SU\\FILE.TXT", "/SUBX\\FILE.TXT", "/sub/FILE.TXTX"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(host_open((base + other).c_str(), OpenMode::read), nullptr);
    }

    // A new file goes into the existing directory, whatever its case; its
    // own name is kept as given.
    const std::string created = base + "/SUB\\New.Bin";
    StreamGuard out(host_open(created.c_str(), OpenMode::write_binary));
    ASSERT_NE(out.get(), nullptr);
    EXPECT_EQ(out.close_now(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "sub" / "New.Bin"));

    const std::string no_directory = base + "/NODIR\\new.bin";
    EXPECT_EQ(host_open(no_directory.c_str(), OpenMode::write_binary), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "NODIR"));
}

TEST(HostStreamRead, TellSeekAndEndOfFile) {
    ScratchDir dir;
    const Bytes content = pattern(1000);
    const std::string path = put_file(dir, "data.bin", content);
    StreamGuard stream(host_open(path.c_str(), OpenMode::read));
    HostStream* s = stream.get();
    ASSERT_NE(s, nullptr);

    EXPECT_EQ(host_tell(s), 0);
    EXPECT_EQ(host_seek(s, 0, seek_from_end), 0);
    EXPECT_EQ(host_tell(s), 1000);
    EXPECT_EQ(host_get_byte(s), -1);

    EXPECT_EQ(host_seek(s, 5000, seek_from_start), 0) << "past the end is accepted";
    EXPECT_EQ(host_tell(s), 5000);
    EXPECT_EQ(host_get_byte(s), -1);

    EXPECT_EQ(host_seek(s, 900, seek_from_start), 0);
    unsigned char block[4096];
    EXPECT_EQ(host_read(block, 1, sizeof block, s), 100u);
    EXPECT_EQ(Bytes(block, block + 100), Bytes(content.begin() + 900, content.end()));
    EXPECT_EQ(host_tell(s), 1000);
    EXPECT_EQ(host_get_byte(s), -1);

    // Whole items only: 10 bytes left hold two items of 4.
    EXPECT_EQ(host_seek(s, -10, seek_from_end), 0);
    EXPECT_EQ(host_read(block, 4, 10, s), 2u);

    // A negative position is refused and the position stays.
    EXPECT_EQ(host_seek(s, 3, seek_from_start), 0);
    EXPECT_EQ(host_seek(s, -4, seek_from_current), -1);
    EXPECT_EQ(host_tell(s), 3);
    EXPECT_EQ(host_get_byte(s), content[3]);
}

TEST(HostStreamRead, SingleBytesAcrossBufferBoundariesMatchTheFile) {
    ScratchDir dir;
    const Bytes content = pattern(2 * stream_buffer_size + 10);
    const std::string path = put_file(dir, "big.bin", content);
    StreamGuard stream(host_open(path.c_str(), OpenMode::read));
    ASSERT_NE(stream.get(), nullptr);
    for (std::size_t i = 0; i < content.size(); ++i) {
        const int byte = host_get_byte(stream.get());
        if (byte != content[i]) {
            FAIL() << "byte " << i << " is " << byte << ", the file has " << int{content[i]};
        }
    }
    EXPECT_EQ(host_get_byte(stream.get()), -1);
    EXPECT_EQ(host_tell(stream.get()), static_cast<int64_t>(content.size()));
}

TEST(HostStreamRead, SeekDeliversTheByteAtTheNewPositionInsideAndOutsideTheBuffer) {
    ScratchDir dir;
    const Bytes content = pattern(3 * stream_buffer_size);
    const std::string path = put_file(dir, "big.bin", content);
    StreamGuard stream(host_open(path.c_str(), OpenMode::read));
    HostStream* s = stream.get();
    ASSERT_NE(s, nullptr);

    // Fill the buffer with the first block, then move about.
    ASSERT_EQ(host_get_byte(s), content[0]);
    struct Step {
        int64_t offset;
        int origin;
        int64_t position;
    };
    const int64_t block = static_cast<int64_t>(stream_buffer_size);
    const Step steps[] = {
        {5, seek_from_start, 5},                      // held in the buffer
        {block - 1, seek_from_start, block - 1},      // last byte held
        {block, seek_from_start, block},              // first byte not held
        {block + 7, seek_from_start, block + 7},      // the buffer now holds the next block
        {-8, seek_from_current, block},               // back inside it
        {-1, seek_from_current, block},               // one back from block + 1
        {-10, seek_from_current, block - 9},          // before the buffer
        {-(block + 3), seek_from_end, 2 * block - 3},
        {0, seek_from_start, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("to " + std::to_string(step.position));
        ASSERT_EQ(host_seek(s, step.offset, step.origin), 0);
        EXPECT_EQ(host_tell(s), step.position);
        EXPECT_EQ(host_get_byte(s), content[static_cast<std::size_t>(step.position)]);
        EXPECT_EQ(host_tell(s), step.position + 1);
    }
}

// host_hold: the bytes asked for lie together from host_held_begin on, the
// position stays until the reader delivers them, and a seek afterwards still
// finds the file's bytes; at the end of the file fewer are held.
TEST(HostStreamRead, HoldGathersBytesAcrossABufferBoundaryWithoutDeliveringThem) {
    ScratchDir dir;
    const Bytes content = pattern(2 * stream_buffer_size + 300);
    const std::string path = put_file(dir, "big.bin", content);
    StreamGuard stream(host_open(path.c_str(), OpenMode::read));
    HostStream* s = stream.get();
    ASSERT_NE(s, nullptr);
    const std::size_t block = stream_buffer_size;
    struct Step {
        std::size_t position;  // where the reader stands, reached by a seek
        std::size_t wanted;
        std::size_t held;      // at least this many
    };
    const Step steps[] = {
        {10, 100, 100},                                  // first read
        {block - 50, 4096, 4096},                        // 50 held, the rest read after them
        {block - 50, block, block},                      // a whole buffer, moved again
        {2 * block - 1000, 4096, 1300},                  // the file ends first
        {2 * block + 300, 1, 0},                         // at the end
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("at " + std::to_string(step.position) + " for " + std::to_string(step.wanted));
        ASSERT_EQ(host_seek(s, static_cast<int64_t>(step.position), seek_from_start), 0);
        const std::size_t held = host_hold(s, step.wanted);
        EXPECT_GE(held, step.held);
        EXPECT_LE(held, stream_buffer_size);
        ASSERT_EQ(static_cast<std::size_t>(host_held_end(s) - host_held_begin(s)), held);
        EXPECT_EQ(host_tell(s), static_cast<int64_t>(step.position)) << "nothing delivered";
        const auto from = content.begin() + static_cast<std::ptrdiff_t>(step.position);
        EXPECT_TRUE(std::equal(host_held_begin(s), host_held_end(s), from));
        host_deliver_held(s, host_held_begin(s) + held / 2);
        EXPECT_EQ(host_tell(s), static_cast<int64_t>(step.position + held / 2));
        EXPECT_EQ(host_get_byte(s), step.position + held / 2 < content.size()
                                        ? content[step.position + held / 2]
                                        : -1);
    }
    // After a move, a seek back into the bytes still held finds the file's.
    ASSERT_EQ(host_seek(s, static_cast<int64_t>(block - 10), seek_from_start), 0);
    ASSERT_GE(host_hold(s, 4096), 4096u);
    ASSERT_EQ(host_seek(s, static_cast<int64_t>(block + 5), seek_from_start), 0);
    EXPECT_EQ(host_get_byte(s), content[block + 5]);
}

// Streams over descriptors of one open file description (as two library
// handles on dups of one descriptor have) each read at their own position,
// whatever the other does and wherever the caller moves the descriptor's
// offset meanwhile; and they never move it themselves.
TEST(HostStreamRead, StreamsSharingADescriptionEachReadAtTheirOwnPosition) {
    ScratchDir dir;
    const Bytes content = pattern(3 * stream_buffer_size + 123);
    const std::string path = put_file(dir, "shared.bin", content);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 3);
    StreamGuard a(host_stream_on_descriptor(dup(fd), OpenMode::read));
    StreamGuard b(host_stream_on_descriptor(dup(fd), OpenMode::read));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_TRUE(host_can_seek(a.get()));
    ASSERT_EQ(host_seek(b.get(), 1000, seek_from_start), 0);
    std::size_t at_a = 0;
    std::size_t at_b = 1000;
    Bytes block(5000);
    off_t moved_to = 0;
    while (at_a < content.size()) {
        moved_to = static_cast<off_t>((at_a * 13) % content.size());
        ASSERT_EQ(lseek(fd, moved_to, SEEK_SET), moved_to);
        const int byte = host_get_byte(a.get());
        ASSERT_EQ(byte, content[at_a]) << "stream a at " << at_a;
        ++at_a;
        const std::size_t count = std::min(block.size(), content.size() - at_b);
        ASSERT_EQ(host_read(block.data(), 1, block.size(), b.get()), count);
        ASSERT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count),
                               content.begin() + static_cast<std::ptrdiff_t>(at_b)))
            << "stream b at " << at_b;
        at_b += count;
        if (at_b == content.size()) {
            at_b = 7;
            ASSERT_EQ(host_seek(b.get(), 7, seek_from_start), 0);
        }
        // Stream a goes through its buffer a byte at a time; a jump now and
        // then makes it read at new places.
        if (at_a % 4096 == 0) {
            at_a += stream_buffer_size / 3;
            ASSERT_EQ(host_seek(a.get(), static_cast<int64_t>(at_a), seek_from_start), 0);
        }
    }
    EXPECT_EQ(host_get_byte(a.get()), -1);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), moved_to) << "a stream moved the shared offset";
    close(fd);
}

// A pipe is read as its bytes come, from where its descriptor stands; it
// cannot seek beyond the bytes held, nor give a second stream.
TEST(HostStreamRead, StreamsOnDescriptorsThatCannotSeek) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    close(ends[0]);
    ASSERT_EQ(write(ends[1], "hello world", 11), 11);
    close(ends[1]);
    StreamGuard piped(host_stream_on_descriptor(read_end, OpenMode::read));
    ASSERT_NE(piped.get(), nullptr);
    EXPECT_FALSE(host_can_seek(piped.get()));
    EXPECT_EQ(host_open_same_file(piped.get()), nullptr);
    char word[6] = {};
    EXPECT_EQ(host_read(word, 1, 5, piped.get()), 5u);
    EXPECT_STREQ(word, "hello");
    EXPECT_EQ(host_seek(piped.get(), 1, seek_from_start), 0) << "among the bytes held";
    EXPECT_EQ(host_get_byte(piped.get()), 'e');
    EXPECT_EQ(host_seek(piped.get(), 100000, seek_from_start), -1);

    int terminal = -1;
    int other_side = -1;
    ASSERT_EQ(openpty(&terminal, &other_side, nullptr, nullptr, nullptr), 0);
    close(terminal);
    StreamGuard on_terminal(host_stream_on_descriptor(other_side, OpenMode::read));
    ASSERT_NE(on_terminal.get(), nullptr);
    EXPECT_FALSE(host_can_seek(on_terminal.get()));

    ScratchDir dir;
    StreamGuard written(host_open((dir / "out").c_str(), OpenMode::write_binary));
    ASSERT_NE(written.get(), nullptr);
    EXPECT_FALSE(host_can_seek(written.get()));
}

// A second stream on an open file reads that very file at a position of its
// own, even once the name stands for another file.
TEST(HostStreamRead, SecondStreamReadsTheSameFileAtItsOwnPosition) {
    ScratchDir dir;
    const Bytes content = pattern(stream_buffer_size + 10);
    const std::string path = put_file(dir, "first.bin", content);
    StreamGuard first(host_open(path.c_str(), OpenMode::read));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_EQ(host_seek(first.get(), 500, seek_from_start), 0);
    ASSERT_EQ(host_get_byte(first.get()), content[500]);
    put_file(dir, "other.bin", bytes_of("other"));
    ASSERT_EQ(std::rename((dir / "other.bin").c_str(), path.c_str()), 0);
    StreamGuard second(host_open_same_file(first.get()));
    ASSERT_NE(second.get(), nullptr);
    EXPECT_TRUE(host_can_seek(second.get()));
    Bytes whole(content.size() + 1);
    EXPECT_EQ(host_read(whole.data(), 1, whole.size(), second.get()), content.size());
    whole.pop_back();
    EXPECT_EQ(whole, content);
    EXPECT_EQ(host_get_byte(first.get()), content[501]);
}

// Runs in a child process, which prints what the streams reported.
void report_store_failures(const std::string& small, const std::string& large) {
    unit::fill_the_disk();
    const Bytes bytes(stream_buffer_size + 1000, 0x55);

    // More than the disk takes, but less than the buffer holds.
    HostStream* a = host_open(small.c_str(), OpenMode::write_binary);
    const std::size_t buffered = host_write(bytes.data(), 1, 5000, a);
    const int closed = host_close(a);

    HostStream* b = host_open(large.c_str(), OpenMode::write_binary);
    const std::size_t overflowing = host_write(bytes.data(), 1, bytes.size(), b);
    const std::size_t after_failure = host_write("x", 1, 1, b);

    // Line ends one at a time, each stored as two bytes, until one is refused.
    HostStream* c = host_open((large + "t").c_str(), OpenMode::write_text);
    std::size_t line_ends = 0;
    while (line_ends <= stream_buffer_size && host_write("\n", 1, 1, c) == 1) {
        ++line_ends;
    }
    std::fprintf(stderr, "buffered=%zu closed=%d short=%d after=%zu text_refused=%d\n", buffered, closed,
                 overflowing < bytes.size() ? 1 : 0, after_failure, line_ends <= stream_buffer_size ? 1 : 0);
    std::_Exit(0);
}

TEST(HostStreamFailure, BytesThatCannotBeStoredShowAtCloseOrAtTheWriteThatOverflows) {
    ScratchDir dir;
    EXPECT_EXIT(report_store_failures((dir / "small").string(), (dir / "large").string()),
                ::testing::ExitedWithCode(0), "buffered=5000 closed=-1 short=1 after=0 text_refused=1");
}

TEST(HostStreamExit, ProcessEndWritesOutAnOpenOutputFile) {
    ScratchDir dir;
    const std::string path = (dir / "partial").string();
    EXPECT_EXIT(
        {
            HostStream* out = host_open(path.c_str(), OpenMode::write_text);
            host_write("ab\ncd", 1, 5, out);
            host_exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(path), bytes_of("ab\r\ncd"));
}

TEST(HostConsole, LongPrintedLinesArriveWhole) {
    const std::string name(3000, 'N');
    unit::ConsoleCapture capture;
    host_print("[%s]%d\n", name.c_str(), 42);
    EXPECT_EQ(capture.text(), "[" + name + "]42\n");
}

// Reads the terminal's side until `wanted` has arrived there, at most 20 s.
bool terminal_shows(int terminal, const std::string& wanted, std::string& seen) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        pollfd ready{terminal, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char bytes[256];
        const ssize_t n = read(terminal, bytes, sizeof bytes);
        if (n > 0) {
            seen.append(bytes, static_cast<std::size_t>(n));
        }
    }
    return true;
}

// Runs in a child process whose standard output is made a terminal. The tool
// prints, then waits for input: the opening of a named pipe, a read from it,
// and a plain pipe read outside the tool. A helper process gives that input
// only once it has seen the text on the terminal, or after 20 s, and tells
// which it was ('y' or 'n'); the child prints the three answers.
void print_and_wait_for_input(const std::string& named_pipe) {
    int terminal = -1;
    int screen_side = -1;
    termios raw{};
    cfmakeraw(&raw);
    int plain_pipe[2];
    if (openpty(&terminal, &screen_side, nullptr, &raw, nullptr) != 0 || pipe(plain_pipe) != 0 ||
        mkfifo(named_pipe.c_str(), 0600) != 0) {
        std::_Exit(2);
    }
    host_flush(host_console());
    dup2(screen_side, STDOUT_FILENO);
    // The console was made before standard output became a terminal here.
    host_console()->on_terminal = true;

    if (fork() == 0) {
        std::string seen;
        const char before_open = terminal_shows(terminal, "first second", seen) ? 'y' : 'n';
        const int input = open(named_pipe.c_str(), O_WRONLY);
        const char before_read = terminal_shows(terminal, "third", seen) ? 'y' : 'n';
        const char answers[2] = {before_open, before_read};
        (void)!write(input, answers, 2);
        const char by_time = terminal_shows(terminal, "fourth fifth", seen) ? 'y' : 'n';
        (void)!write(plain_pipe[1], &by_time, 1);
        std::_Exit(0);
    }
    host_print("first ");
    host_print("second");
    HostStream* input = host_open(named_pipe.c_str(), OpenMode::read);
    host_print("third");
    const int before_open = host_get_byte(input);
    const int before_read = host_get_byte(input);
    // Printed just after the last flush, then shown by time alone: nothing
    // the tool does afterwards writes it out.
    host_print("fourth ");
    usleep(60'000);
    host_print("fifth");
    char by_time = '?';
    (void)!read(plain_pipe[0], &by_time, 1);
    std::fprintf(stderr, "before open %c, before read %c, by time %c\n", before_open, before_read, by_time);
    std::_Exit(0);
}

TEST(HostConsole, OnATerminalPrintedTextIsShownBeforeInputIsAwaitedAndAfter50Ms) {
    ScratchDir dir;
    EXPECT_EXIT(print_and_wait_for_input((dir / "input").string()), ::testing::ExitedWithCode(0),
                "before open y, before read y, by time y");
}

}  // namespace
