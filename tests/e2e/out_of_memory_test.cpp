// A heap that runs out: allocations of a run are made to fail one at a time
// (through a preloaded library), and each time the run ends with "Out of
// memory" or reports the file it could not open, never with an abort, a
// word on standard error, or an empty file that would stand in the way of
// the next run.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <map>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Bytes;
using test_common::read_file;

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::map<std::string, Bytes> files_in(const fs::path& directory) {
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// What a run that met a failed allocation leaves in work: only files whose
// extraction began (one "Extracting " each), none of them empty, each the
// first bytes of what it should hold, and no file that could not be opened.
void expect_only_begun_files(const std::string& output, const fs::path& work,
                             const std::map<std::string, Bytes>& whole) {
    const std::map<std::string, Bytes> left = files_in(work);
    EXPECT_LE(left.size(), count_of(output, "Extracting ")) << output;
    for (const auto& [name, content] : left) {
        SCOPED_TRACE(name);
        ASSERT_EQ(whole.count(name), 1u);
        const Bytes& expected = whole.at(name);
        EXPECT_FALSE(content.empty());
        EXPECT_LE(content.size(), expected.size());
        EXPECT_TRUE(std::equal(content.begin(), content.end(), expected.begin())) << "not a prefix";
    }
    for (const auto& [name, content] : whole) {
        if (output.find("Can't open " + name + "\n") != std::string::npos) {
            EXPECT_EQ(left.count(name), 0u) << name;
        }
    }
}

RunOptions failing_allocation(int failing, const std::string& counted_after_opening = "") {
    RunOptions options{.environment = {std::string("LD_PRELOAD=") + FAIL_ALLOCATION_LIBRARY,
                                       "FAIL_ALLOCATION=" + std::to_string(failing)}};
    if (!counted_after_opening.empty()) {
        options.environment.push_back("FAIL_ALLOCATION_AFTER_OPENING=" + counted_after_opening);
    }
    return options;
}

class OutOfMemory : public ScratchTest {
protected:
    void SetUp() override {
        if (built_with_sanitizers) {
            GTEST_SKIP() << "the sanitizers' runtime replaces the allocator itself";
        }
    }
};

TEST_F(OutOfMemory, EveryFailedAllocationEndsCleanly) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.TXT", "stored\n"}, {"B.BIN", "methods one to three, methods one to three"}, {"C.BIN", "method four, four"}};
    ovk_test::Entry a = ovk_test::make_entry(files[0].first, files[0].second, 0);
    ovk_test::Entry b = ovk_test::make_entry(files[1].first, files[1].second, 1);
    ovk_test::Entry c = ovk_test::make_entry(files[2].first, files[2].second, 4);
    test_common::write_file(at("arc.ovk"), archive_of({a, b, c}));
    std::map<std::string, Bytes> whole;
    for (const auto& [name, content] : files) whole[name] = ovk_test::to_bytes(content);
    const fs::path work = at("work");
    // Stored data tick before and after its one block; the LZ decoders tick
    // once for an entry shorter than their window.
    const std::string complete = banner + archive_opening("../ARC.OVK") + extracting("A.TXT") + frames(2) +
                                 "CRC OK\n" + extracting("B.BIN") + frames(1, 2) + "CRC OK\n" +
                                 extracting("C.BIN") + frames(1, 3) + "CRC OK\n" + "    3 file(s)\n";

    int out_of_memory = 0;
    int cannot_open = 0;
    // Allocations made before the tool starts (by the C and C++ run-time
    // libraries) may fail unnoticed; the count runs until ten in a row after
    // the tool's own allocations have all succeeded.
    int successes_in_a_row = 0;
    auto done = [&] { return successes_in_a_row >= 10 && out_of_memory + cannot_open > 0; };
    for (int failing = 0; !done() && failing < 2000; ++failing) {
        SCOPED_TRACE(::testing::Message() << "allocation " << failing << " fails");
        fs::remove_all(work);
        fs::create_directories(work);
        const RunResult result = run_deovk(work, {"x", "../arc"}, failing_allocation(failing));
        EXPECT_EQ(result.errors, "");
        ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.exit_status;
        expect_only_begun_files(result.output, work, whole);
        if (result.exit_status == 0) {
            EXPECT_EQ(result.output, complete);
            EXPECT_EQ(files_in(work), whole);
            ++successes_in_a_row;
            continue;
        }
        successes_in_a_row = 0;
        if (ends_with(result.output, fatal("Out of memory"))) {
            ++out_of_memory;
        } else if (result.output == banner + fatal("Can't open ../ARC.OVK")) {
            // The archive's stream could not be had: the archive cannot be opened.
            EXPECT_TRUE(fs::is_empty(work));
        } else {
            // An output file that could not be opened: reported, counted, and
            // the run goes on with the next entry.
            EXPECT_NE(result.output.find("Can't open "), std::string::npos) << result.output;
            EXPECT_TRUE(ends_with(result.output, "    2 file(s)\n" + fatal("Found     1 error(s)!")))
                << result.output;
            ++cannot_open;
        }
    }
    EXPECT_TRUE(done());
    EXPECT_GT(out_of_memory, 0);
    EXPECT_GT(cannot_open, 0);
}

// The demo archive, one entry for each method, with the nth allocation after
// the archive is open failing, for n up to 40: that reaches every step of
// every entry, from the existence test and the create to the decoder's
// window. Whatever a run left, the next run with memory enough finds
// nothing in its way and ends with every file whole.
TEST_F(OutOfMemory, DemoArchiveWithEachAllocationAfterTheOpenFailing) {
    fs::copy_file(fs::path(DEOVK_SOURCE_DIR) / "examples" / "demo.ovk", at("demo.ovk"));
    const fs::path work = at("work");
    const fs::path reference = at("reference");
    fs::create_directories(reference);
    ASSERT_EQ(run_deovk(reference, {"x", "../demo"}).exit_status, 0);
    const std::map<std::string, Bytes> whole = files_in(reference);
    ASSERT_EQ(whole.size(), 5u);
    // Stored data tick before and after its one block; the LZ decoders tick
    // at the start and for each full window of 26,624 bytes.
    const std::string complete =
        banner + "Processing archive: ../DEMO.OVK\nArchive created: 2026-12-15 09:30:00, modified: 2026-12-15 09:30:00\n" +
        extracting("STORED.TXT") + frames(2) + "CRC OK\n" + extracting("POEM.TXT") + frames(1, 2) + "CRC OK\n" +
        extracting("TABLE.C") + frames(1, 3) + "CRC OK\n" + extracting("PATTERN.BIN") + frames(2, 4) + "CRC OK\n" +
        extracting("FIXED.TXT") + frames(1, 6) + "CRC OK\n" + "    5 file(s)\n";

    int out_of_memory = 0;
    int cannot_open = 0;
    for (int failing = 1; failing <= 40; ++failing) {
        SCOPED_TRACE(::testing::Message() << "allocation " << failing << " after the open fails");
        fs::remove_all(work);
        fs::create_directories(work);
        const RunResult result = run_deovk(work, {"x", "../demo"}, failing_allocation(failing, "demo.ovk"));
        EXPECT_EQ(result.errors, "");
        expect_only_begun_files(result.output, work, whole);
        if (result.exit_status == 0) {
            EXPECT_EQ(result.output, complete);
        } else if (ends_with(result.output, fatal("Out of memory"))) {
            EXPECT_EQ(result.exit_status, 1);
            ++out_of_memory;
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_NE(result.output.find("Can't open "), std::string::npos) << result.output;
            EXPECT_TRUE(ends_with(result.output, "    4 file(s)\n" + fatal("Found     1 error(s)!")))
                << result.output;
            ++cannot_open;
        }
        const std::size_t left = files_in(work).size();
        const RunResult again = run_deovk(work, {"x", "../demo"});
        EXPECT_EQ(count_of(again.output, " exists, Skipped "), left) << again.output;
        EXPECT_EQ(files_in(work), whole);
    }
    EXPECT_GT(out_of_memory, 0);
    // On several threads the blocks of the threads' work come first in the
    // count, so which steps 40 failures reach depends on them: only one by
    // one is a failing create sure to be among them.
    const char* threads = std::getenv("DEOVK_THREADS");
    if (threads != nullptr && std::string(threads) == "1") {
        EXPECT_GT(cannot_open, 0);
    }
}

}  // namespace
}  // namespace e2e
