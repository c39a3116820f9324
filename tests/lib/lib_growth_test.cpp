// The calls of 0.2 through the public header: options per handle, progress
// that cancels, the detail of a failure, pull reads against push reads, and
// whole archives on several threads against entry after entry.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "deovk.h"
#include "lib_archives.h"
#include "ovk_writer.h"
#include "scratch.h"

namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Entry;
using test_common::ScratchDir;

using lib_test::Handle;
using lib_test::stamp;
using lib_test::write_archive;

// Text that compresses well because its words come from a set of 500, and the same for the same
// seed on every run. A piece is 6 to 8 bytes ("word7 " to "word499 "), so the loop runs past size
// by at most 7 bytes and the resize cuts it to the exact length. Size 0 gives an empty string.
std::string text_of(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += "word" + std::to_string(random() % 500) + (random() % 7 == 0 ? "\n" : " ");
    }
    text.resize(size);
    return text;
}

// Opens by path, with -1 in place of a descriptor; options may be null. A function that returns a
// value cannot use ASSERT, so a failed open is reported here and the test goes on with whatever
// handle came back. Handle does not call deovk_free for a null pointer.
Handle open_with(const std::filesystem::path& path, const deovk_options* options) {
    deovk_archive* archive = nullptr;
    EXPECT_EQ(deovk_open_ex(path.c_str(), -1, options, &archive), DEOVK_OK);
    return Handle(archive);
}

// The braces zero every field not set below, and struct_size tells the library how much of the
// structure the caller knows. The pointers are stored as they are, so what user points to has to
// outlive the calls that report progress. The tests declare it before the handle, which is
// therefore destroyed first.
deovk_options options_of(const char* code_page, deovk_progress_callback progress = nullptr, void* user = nullptr) {
    deovk_options options{};
    options.struct_size = sizeof options;
    options.code_page = code_page;
    options.progress = progress;
    options.progress_user = user;
    return options;
}

// Push-read callback: user must point to a std::string, which grows by the bytes of each call.
// Returning 0 lets the read go on.
int collect(const void* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return 0;
}

// Everything a pull read gives, in pulls of size bytes, and its last code.
std::string pull_all(deovk_archive* archive, std::size_t size, long& code) {
    std::string bytes;
    std::vector<char> buffer(size);
    // A positive result is a count of bytes, and may be less than size; anything else ends the
    // loop and stays in code for the caller, as the end of the data or an error. Bytes pulled
    // before an error are kept, so they can be compared too.
    while ((code = deovk_read_data(archive, buffer.data(), size)) > 0) {
        EXPECT_LE(static_cast<std::size_t>(code), size);
        bytes.append(buffer.data(), static_cast<std::size_t>(code));
    }
    return bytes;
}

TEST(Options, TwoHandlesReadNamesInTwoCodePages) {
    ScratchDir dir;
    // One pair of bytes with two readings: 0x80 0x9B is "Çø" in code page 850 and "АЫ" in 866.
    const auto path = write_archive(dir, {ovk_test::make_entry("\x80\x9B.TXT", "x", 0)});
    deovk_options western = options_of("850");
    deovk_options cyrillic = options_of("866");
    // Both handles are open before either reads a name, so a code page kept for the whole process
    // instead of per handle would give one of them the wrong name.
    Handle first = open_with(path, &western);
    Handle second = open_with(path, &cyrillic);
    for (auto& [archive, expected] : {std::pair{first.get(), "Çø.TXT"}, std::pair{second.get(), "АЫ.TXT"}}) {
        ASSERT_EQ(deovk_next_entry(archive), DEOVK_OK);
        deovk_entry_info info{};
        info.struct_size = sizeof info;
        ASSERT_EQ(deovk_get_entry_info(archive, &info), DEOVK_OK);
        EXPECT_STREQ(info.name, expected);
    }
    deovk_options unknown = options_of("NO-SUCH-CODE-PAGE");
    deovk_archive* refused = nullptr;
    EXPECT_EQ(deovk_open_ex(path.c_str(), -1, &unknown, &refused), DEOVK_ERR_CODE_PAGE);
    EXPECT_EQ(refused, nullptr);
    deovk_options old = options_of(nullptr);
    // A structure one byte short of the full size is refused, although its contents are otherwise
    // usable.
    old.struct_size = sizeof old - 1;
    EXPECT_EQ(deovk_open_ex(path.c_str(), -1, &old, &refused), DEOVK_ERR_INVALID_ARGUMENT);
    // By descriptor, without options.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(deovk_open_ex(nullptr, fd, nullptr, &refused), DEOVK_OK);
    deovk_free(refused);
    // The descriptor is closed by the test, and not before the handle opened on it is freed.
    close(fd);
}

// What the progress callback counts and keeps. The last report is copied by value so that it can
// be examined after the decoding call has returned.
struct Watch {
    int calls = 0;
    int cancel_at = 0;  // 0: never
    deovk_progress last{};
};

int watch(const deovk_progress* progress, void* user) {
    auto* w = static_cast<Watch*>(user);
    w->last = *progress;
    ++w->calls;
    // The count is raised before it is compared: with cancel_at 50, calls 1 to 49 return 0 and
    // call 50 returns 1. Later calls would return 1 as well but still be counted, so a total of
    // exactly 50 shows that the library stopped asking.
    return w->cancel_at != 0 && w->calls >= w->cancel_at ? 1 : 0;
}

// An entry of 120 bytes' archive that declares 4 GiB of method 4 data:
// zero bits decode to zero bytes for as long as asked. Progress stops it in
// each of the calls that decode.
TEST(Progress, AnEntryDeclaringFourGibibytesIsCancelled) {
    ScratchDir dir;
    Entry huge = ovk_test::make_entry("HUGE.BIN", "", 4);
    huge.data = ovk_test::Bytes(10, 0);
    // make_entry filled the header for empty content, so both sizes are set by hand: 10 bytes
    // present, 4,294,967,295 declared.
    huge.header.compressed_size = 10;
    huge.header.original_size = 0xFFFFFFFFu;
    const auto path = write_archive(dir, {huge});
    const int here = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (const char* call : {"test", "read", "pull", "extract", "test_all", "extract_all"}) {
        SCOPED_TRACE(call);
        // A new count and a new handle for each call, so that the 50 reports belong to that call
        // alone.
        Watch w;
        w.cancel_at = 50;
        deovk_options options = options_of(nullptr, watch, &w);
        Handle archive = open_with(path, &options);
        const std::string name = call;
        // The entry calls need a current entry; the whole-archive calls move through the archive
        // themselves, starting from where the handle stands.
        if (name != "test_all" && name != "extract_all") {
            ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
        }
        long code = 0;
        std::string bytes;
        if (name == "test") code = deovk_test_entry(archive.get());
        if (name == "read") code = deovk_read_entry(archive.get(), collect, &bytes);
        if (name == "pull") pull_all(archive.get(), 65536, code);
        if (name == "extract") code = deovk_extract_entry(archive.get(), here, 0);
        if (name == "test_all") code = deovk_test_all(archive.get(), 1, nullptr, nullptr);
        if (name == "extract_all") code = deovk_extract_all(archive.get(), here, 0, 2, nullptr, nullptr);
        EXPECT_EQ(code, DEOVK_ERR_CANCELLED);
        EXPECT_EQ(w.calls, 50);
        EXPECT_EQ(w.last.entry_expected, 0xFFFFFFFFu);
        // 50 x 26624 is 1,331,200 bytes, a tiny part of what is declared: reports must come, on
        // average, more often than once per 26624 bytes for a cancel to take hold this early.
        EXPECT_LT(w.last.entry_done, 50u * 26624u);
        EXPECT_EQ(w.last.archive_expected, std::filesystem::file_size(path));
        deovk_error detail{};
        detail.struct_size = sizeof detail;
        ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
        EXPECT_EQ(detail.code, DEOVK_ERR_CANCELLED);
        // A file left by one extraction would make the next fail because the name exists, not
        // because it was cancelled. Removing a file that is not there is no error.
        std::filesystem::remove(dir / "HUGE.BIN");
    }
    close(here);
}

// What went wrong, and where: a damaged header's place, where decoding
// stopped in bad data, the host's errno of a file that cannot be made.
TEST(LastError, CodeErrnoAndOffset) {
    ScratchDir dir;
    Entry garbage = ovk_test::make_entry("GARBAGE.BIN", "abc", 1);
    // The data of "abc" is replaced by 64 bytes of ones, which are no valid code; the declared
    // 100000 bytes keep the decoder from finishing before it meets them.
    garbage.data = ovk_test::Bytes(64, 0xFF);
    garbage.header.compressed_size = 64;
    garbage.header.original_size = 100000;
    const auto path = write_archive(dir, {ovk_test::make_entry("OK.TXT", "ok", 0), garbage});
    // Cut inside its end marker.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
    // The cut does not prevent opening: the damaged end marker is met when the handle moves on
    // past the last entry.
    Handle archive = open_with(path, nullptr);
    deovk_error detail{};
    detail.struct_size = sizeof detail;
    ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
    EXPECT_EQ(detail.code, DEOVK_OK);
    // Before anything has failed the code is DEOVK_OK, and -1 stands for no place in the archive.
    EXPECT_EQ(detail.offset, -1);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    // The entry is sound, but /proc takes no new files, even from root, so the failure comes from
    // the host. Its errno can differ between systems, hence the check below for any value but 0.
    EXPECT_EQ(deovk_extract_entry(archive.get(), open("/proc", O_RDONLY | O_DIRECTORY), 0), DEOVK_ERR_CANNOT_CREATE);
    ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
    EXPECT_EQ(detail.code, DEOVK_ERR_CANNOT_CREATE);
    EXPECT_NE(detail.system_error, 0);
    ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
    EXPECT_EQ(deovk_test_entry(archive.get()), DEOVK_ERR_BAD_HUFFMAN_CODE);
    ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
    EXPECT_EQ(detail.code, DEOVK_ERR_BAD_HUFFMAN_CODE);
    EXPECT_GT(detail.offset, 0);
    EXPECT_LE(detail.offset, static_cast<int64_t>(std::filesystem::file_size(path)));
    // A pull read that meets the bad data says where it stopped, in the
    // entry's data as the test did (its reading ahead may differ by bytes).
    const int64_t bad_at = detail.offset;
    long pulled = 0;
    pull_all(archive.get(), 4096, pulled);
    EXPECT_EQ(pulled, DEOVK_ERR_BAD_HUFFMAN_CODE);
    ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
    const int64_t pull_bad_at = detail.offset;
    // Neither failure in the entry's data keeps the handle from moving on: it goes to the next
    // header, which is the one cut short.
    EXPECT_EQ(deovk_next_entry(archive.get()), DEOVK_ERR_READ);
    ASSERT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_OK);
    EXPECT_EQ(detail.code, DEOVK_ERR_READ);
    const int64_t header_at = detail.offset;
    EXPECT_GT(header_at, bad_at);
    // The entry's 64 bytes of data end where the damaged header begins, so a place in them lies
    // between header_at - 64 and header_at, both included.
    EXPECT_GT(pull_bad_at, header_at - 64 - 1) << "before the bad entry's data";
    EXPECT_LE(pull_bad_at, header_at);
    // A whole-archive call that meets the same damaged header says where.
    Handle whole = open_with(path, nullptr);
    // Two steps take the handle past both entries. The whole-archive call then has just the
    // damaged header left to meet, and its result cannot come from the garbage data.
    ASSERT_EQ(deovk_next_entry(whole.get()), DEOVK_OK);
    ASSERT_EQ(deovk_next_entry(whole.get()), DEOVK_OK);
    EXPECT_EQ(deovk_test_all(whole.get(), 2, nullptr, nullptr), DEOVK_ERR_READ);
    ASSERT_EQ(deovk_last_error(whole.get(), &detail), DEOVK_OK);
    EXPECT_EQ(detail.offset, header_at);
    detail.struct_size = sizeof detail - 1;
    EXPECT_EQ(deovk_last_error(archive.get(), &detail), DEOVK_ERR_INVALID_ARGUMENT);
}

// Entries of every method and of awkward sizes, a damaged one among them.
std::vector<Entry> sample_entries() {
    std::vector<Entry> entries;
    const std::size_t sizes[] = {0, 1, 4095, 26624, 26625, 70000, 300000};
    unsigned seed = 1;
    // Seven sizes by three methods make 21 entries, named like E26625M4. The seed moves on with
    // each, so no two share their text by seed, and data delivered for the wrong entry shows up.
    for (const std::size_t size : sizes) {
        for (const int method : {0, 1, 4}) {
            Entry entry =
                ovk_test::make_entry("E" + std::to_string(size) + "M" + std::to_string(method), text_of(size, seed++), method);
            entry.header.time_stamp = stamp;
            entries.push_back(entry);
        }
    }
    Entry bad_crc = ovk_test::make_entry("BADCRC.TXT", text_of(40000, 99), 1);
    // One flipped bit in the stored CRC leaves the data itself decodable: all 40000 bytes come out
    // and the verdict at the end is bad.
    bad_crc.header.file_crc ^= 1;
    entries.push_back(bad_crc);
    Entry encrypted = ovk_test::make_entry("SECRET", "s", 0);
    encrypted.header.flags = 0x01;
    entries.push_back(encrypted);
    return entries;
}

TEST(PullReads, GiveTheBytesAndVerdictsOfPushReads) {
    ScratchDir dir;
    const auto path = write_archive(dir, sample_entries());
    Handle push = open_with(path, nullptr);
    Handle pull = open_with(path, nullptr);
    // The two handles move in step, one entry per round, so both always stand on the same entry
    // when their results are compared.
    for (int code = 0; (code = deovk_next_entry(push.get())) == DEOVK_OK;) {
        ASSERT_EQ(deovk_next_entry(pull.get()), DEOVK_OK);
        std::string pushed;
        const int pushed_code = deovk_read_entry(push.get(), collect, &pushed);
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65536},
                                       std::size_t{1} << 20}) {
            SCOPED_TRACE(size);
            long code_pulled = 0;
            // Any other decoding of the entry starts the pulls over.
            ASSERT_EQ(deovk_test_entry(pull.get()), pushed_code);
            const std::string pulled = pull_all(pull.get(), size, code_pulled);
            // After a good entry the last pull must give DEOVK_OK, after a bad one the same error
            // as the push read.
            EXPECT_EQ(code_pulled, pushed_code);
            // Compared inside EXPECT_TRUE so that a mismatch prints two lengths and not up to
            // 300000 bytes of text.
            EXPECT_TRUE(pulled == pushed) << pulled.size() << " bytes pulled, " << pushed.size() << " pushed";
        }
    }
    // The loop ends on any code but DEOVK_OK; this makes sure that it ended because the archive
    // did.
    EXPECT_EQ(deovk_next_entry(pull.get()), DEOVK_END);
}

// An archive that ends inside stored data: the pulls give the bytes of the
// push read and then its error.
TEST(PullReads, StoredDataCutShortAsThePushReadSeesIt) {
    ScratchDir dir;
    for (const std::size_t present : {std::size_t{100}, std::size_t{9000}, std::size_t{70000}}) {
        SCOPED_TRACE(present);
        Entry cut = ovk_test::make_entry("CUT.BIN", text_of(present, 7), 0);
        // The header promises 200000 bytes while the file holds 100, 9000 or 70000 of them. No end
        // marker is written below, so the file stops within the data.
        cut.header.compressed_size = 200000;
        cut.header.original_size = 200000;
        ArchiveBuilder builder;
        builder.main_header(ovk_test::main_header_fields("TEST.OVK", stamp)).entry(cut);
        builder.write_to_file(dir / "CUT.OVK");
        Handle archive = open_with(dir / "CUT.OVK", nullptr);
        ASSERT_EQ(deovk_next_entry(archive.get()), DEOVK_OK);
        std::string pushed;
        const int pushed_code = deovk_read_entry(archive.get(), collect, &pushed);
        EXPECT_EQ(pushed_code, DEOVK_ERR_READ);
        for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}}) {
            long code = 0;
            ASSERT_EQ(deovk_test_entry(archive.get()), pushed_code);
            // The bytes before the cut must all arrive before the error does. With 70000 present
            // and pulls of 65536, at least two pulls have to succeed first.
            EXPECT_TRUE(pull_all(archive.get(), size, code) == pushed) << size;
            EXPECT_EQ(code, pushed_code);
        }
    }
}

// One string per entry, such as "E0M0=0", so that a single comparison of the vectors covers the
// order, the names and the codes.
struct Outcomes {
    std::vector<std::string> seen;
};

// The name is copied into a string during the call. The push_back takes no lock, so results have
// to be handed over one at a time, and in archive order to match the expected list.
int note(const deovk_entry_result* result, void* user) {
    static_cast<Outcomes*>(user)->seen.push_back(std::string(result->entry->name) + "=" +
                                                 std::to_string(result->code));
    return 0;
}

// Whole archives at 1, 2 and 4 threads give, entry for entry, what the
// entry calls give, and the same files.
TEST(WholeArchive, MatchesEntryByEntryOnEveryNumberOfThreads) {
    ScratchDir dir;
    std::vector<Entry> entries = sample_entries();
    // The name E0M0 comes twice. When extracting, the second is refused because the first has made
    // the file; when testing, names do not matter and it passes.
    entries.push_back(ovk_test::make_entry("E0M0", "a second time: exists", 0));
    const auto path = write_archive(dir, entries);
    for (const bool extracting : {false, true}) {
        std::filesystem::create_directory(dir / "one");
        const int one = open((dir / "one").c_str(), O_RDONLY | O_DIRECTORY);
        Outcomes expected;
        Handle by_entry = open_with(path, nullptr);
        while (deovk_next_entry(by_entry.get()) == DEOVK_OK) {
            deovk_entry_info info{};
            info.struct_size = sizeof info;
            deovk_get_entry_info(by_entry.get(), &info);
            // The entry calls set the standard: their codes, and the files in "one" when
            // extracting, are what every thread count below is held to.
            const int code = extracting ? deovk_extract_entry(by_entry.get(), one, 0) : deovk_test_entry(by_entry.get());
            expected.seen.push_back(std::string(info.name) + "=" + std::to_string(code));
        }
        close(one);
        for (const unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << (extracting ? "extract" : "test") << " on " << threads);
            // Each combination has its own directory, such as all2t and all2x, so no run finds the
            // files of another.
            const auto out = dir / ("all" + std::to_string(threads) + (extracting ? "x" : "t"));
            std::filesystem::create_directory(out);
            const int out_fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
            Handle whole = open_with(path, nullptr);
            Outcomes got;
            const int code = extracting ? deovk_extract_all(whole.get(), out_fd, 0, threads, note, &got)
                                        : deovk_test_all(whole.get(), threads, note, &got);
            close(out_fd);
            // The damaged entry fails in both modes, so the call as a whole reports failed
            // entries; which ones is known from the callback.
            EXPECT_EQ(code, DEOVK_ERR_ENTRIES);
            EXPECT_EQ(got.seen, expected.seen);
            EXPECT_EQ(deovk_next_entry(whole.get()), DEOVK_END);
            if (extracting) {
                for (const auto& file : std::filesystem::directory_iterator(dir / "one")) {
                    EXPECT_EQ(std::filesystem::file_size(file.path()),
                              std::filesystem::file_size(out / file.path().filename()))
                        << file.path();
                }
            }
        }
        // The next round creates "one" again and must find it empty, or its extractions would be
        // refused as existing.
        std::filesystem::remove_all(dir / "one");
    }
}

// Enough work for threads to start, and no callback: the files are made
// ahead of their entries and written by the threads that decode them. The
// result and the files are those of one thread.
TEST(WholeArchive, WithoutCallbacksLeavesTheFilesOfOneThread) {
    ScratchDir dir;
    std::vector<Entry> entries = sample_entries();
    // Sizes run from 3000 to 7760 bytes, 645,600 in all, with methods 1 and 4 in turn.
    for (unsigned i = 0; i < 120; ++i) {
        entries.push_back(ovk_test::make_entry("BULK" + std::to_string(i), text_of(3000 + i * 40, i), i % 2 == 0 ? 1 : 4));
    }
    // BULK7 already exists with 3280 bytes of text. Whichever thread is faster, the earlier entry
    // must keep the file and the later one be refused.
    entries.push_back(ovk_test::make_entry("BULK7", "a second time: exists", 1));
    for (Entry& entry : entries) {
        // sample_entries leaves its last two entries without this date; all entries get it here
        // because write times are compared below.
        entry.header.time_stamp = stamp;
    }
    const auto path = write_archive(dir, entries);
    const auto extract_with = [&](unsigned threads) {
        const auto out = dir / ("all" + std::to_string(threads));
        std::filesystem::create_directory(out);
        const int out_fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
        Handle whole = open_with(path, nullptr);
        const int code = deovk_extract_all(whole.get(), out_fd, 0, threads, nullptr, nullptr);
        close(out_fd);
        EXPECT_EQ(deovk_next_entry(whole.get()), DEOVK_END);
        return code;
    };
    // The run on one thread is the standard, and its directory all1 stays for the comparisons that
    // follow.
    const int one = extract_with(1);
    EXPECT_EQ(one, DEOVK_ERR_ENTRIES);
    for (const unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(extract_with(threads), one);
        std::size_t files = 0;
        for (const auto& file : std::filesystem::directory_iterator(dir / "all1")) {
            const auto other = dir / ("all" + std::to_string(threads)) / file.path().filename();
            EXPECT_EQ(test_common::read_file(file.path()), test_common::read_file(other)) << file.path();
            EXPECT_EQ(std::filesystem::last_write_time(file.path()), std::filesystem::last_write_time(other));
            ++files;
        }
        // The loop above looks up just the names found in all1. Equal counts rule out extra files
        // in the other directory, such as one made ahead for an entry that then failed.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ("all" + std::to_string(threads))),
                                std::filesystem::directory_iterator{}),
                  static_cast<std::ptrdiff_t>(files));
    }
}

}  // namespace
