// A heap that runs out: every allocation of a run is made to fail in turn
// (through a preloaded library), and each time the run ends with "Out of
// memory" or reports the file it could not open, never with an abort, a
// word on standard error, or a new empty file.
#include <gtest/gtest.h>

#include <iterator>

#include "archives.h"
#include "deovk_runner.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEOVK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DEOVK_TEST_SANITIZED 1
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_common::read_file;

class OutOfMemory : public ScratchTest {};

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

TEST_F(OutOfMemory, EveryFailedAllocationEndsCleanly) {
#ifdef DEOVK_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime replaces the allocator itself";
#endif
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.TXT", "stored\n"}, {"B.BIN", "methods one to three, methods one to three"}, {"C.BIN", "method four, four"}};
    ovk_test::Entry a = ovk_test::make_entry(files[0].first, files[0].second, 0);
    ovk_test::Entry b = ovk_test::make_entry(files[1].first, files[1].second, 1);
    ovk_test::Entry c = ovk_test::make_entry(files[2].first, files[2].second, 4);
    test_common::write_file(at("arc.ovk"), archive_of({a, b, c}));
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
        const RunResult result =
            run_deovk(work, {"x", "../arc"},
                      {.environment = {std::string("LD_PRELOAD=") + FAIL_ALLOCATION_LIBRARY,
                                       "FAIL_ALLOCATION=" + std::to_string(failing)}});
        EXPECT_EQ(result.errors, "");
        ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.exit_status;
        // Only a file whose extraction began may exist: one "Extracting "
        // for each (a run that ends inside an extraction keeps its file, as
        // after any other fatal error, also when memory ran out just after
        // the file was made); a file that could not be opened is never left
        // behind.
        std::size_t extractions = 0;
        for (std::size_t at = result.output.find("Extracting "); at != std::string::npos;
             at = result.output.find("Extracting ", at + 1)) {
            ++extractions;
        }
        const auto files_left = static_cast<std::size_t>(
            std::distance(fs::directory_iterator(work), fs::directory_iterator()));
        const bool ran_out = ends_with(result.output, fatal("Out of memory"));
        EXPECT_LE(files_left, extractions + (ran_out ? 1u : 0u)) << result.output;
        for (const auto& [name, content] : files) {
            if (result.output.find("Can't open " + name) != std::string::npos) {
                EXPECT_FALSE(fs::exists(work / name)) << name;
            }
        }
        if (result.exit_status == 0) {
            EXPECT_EQ(result.output, complete);
            for (const auto& [name, content] : files) {
                EXPECT_EQ(read_file(work / name), ovk_test::to_bytes(content)) << name;
            }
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

}  // namespace
}  // namespace e2e
