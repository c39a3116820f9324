// Standard output on a terminal: printed text is held for a while and goes
// out by time, but every byte arrives, in order, as when redirected.
#include <gtest/gtest.h>

#include <random>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Many short entries, one stored entry of many blocks (a long run of
// progress frames) and, when asked, one whose CRC is wrong, so that the run
// ends through the fatal exit.
ovk_test::Bytes busy_archive(bool with_crc_error) {
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    std::mt19937 random(8);
    for (int i = 0; i < 400; ++i) {
        ovk_test::Bytes content(static_cast<std::size_t>(random() % 3000));
        for (auto& byte : content) byte = static_cast<std::uint8_t>('a' + random() % 4);
        ovk_test::Entry entry = ovk_test::make_entry("F" + std::to_string(i), content, i % 2 == 0 ? 0 : 1);
        entry.header.time_stamp = example_time;
        builder.entry(entry);
    }
    ovk_test::Entry large = ovk_test::make_entry("LARGE", ovk_test::Bytes(300'000, 'z'), 0);
    large.header.time_stamp = example_time;
    builder.entry(large);
    if (with_crc_error) {
        ovk_test::Entry damaged = ovk_test::make_entry("DAMAGED", "some text\n", 0);
        damaged.header.file_crc ^= 1;
        builder.entry(damaged);
    }
    builder.end_marker();
    return builder.bytes();
}

class Terminal : public ScratchTest {};

TEST_F(Terminal, EveryByteArrivesInOrderAsWhenRedirected) {
    struct Case {
        const char* what;
        bool with_crc_error;
        const char* command;
        int exit_status;
    };
    const Case cases[] = {
        {"test", false, "t", 0},
        {"list", false, "l", 0},
        {"extract", false, "x", 0},
        {"test ending in the error report", true, "t", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = at("arc" + std::to_string(n) + ".ovk");
        test_common::write_file(archive, busy_archive(c.with_crc_error));
        const fs::path redirected = at("redirected" + std::to_string(n));
        const fs::path on_terminal = at("terminal" + std::to_string(n));
        fs::create_directories(redirected);
        fs::create_directories(on_terminal);
        ++n;

        RunOptions terminal;
        terminal.on_terminal = true;
        const RunResult expected = run_deovk(redirected, {c.command, archive.string()});
        const RunResult shown = run_deovk(on_terminal, {c.command, archive.string()}, terminal);
        EXPECT_EQ(expected.exit_status, c.exit_status);
        EXPECT_EQ(shown.exit_status, c.exit_status);
        ASSERT_GT(expected.output.size(), 10'000u);
        EXPECT_TRUE(shown.output == as_on_terminal(expected.output))
            << "terminal got " << shown.output.size() << " bytes, redirected output "
            << expected.output.size();
    }
}

}  // namespace
}  // namespace e2e
