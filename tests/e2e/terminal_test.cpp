// Standard output on a terminal: printed text is held for a while and goes
// out by time, but every byte arrives, in order, as when redirected.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs deovk with standard output on a pseudo-terminal that passes every
// byte unchanged (no LF to CR LF), and returns what the terminal received.
RunResult run_on_terminal(const fs::path& directory, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv_storage = {"deovk"};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    termios raw{};
    cfmakeraw(&raw);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        execv(DEOVK_BINARY, argv.data());
        _exit(127);
    }
    RunResult result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO: the process has ended and closed its side
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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

        const RunResult expected = run_deovk(redirected, {c.command, archive.string()});
        const RunResult shown = run_on_terminal(on_terminal, {c.command, archive.string()});
        EXPECT_EQ(expected.exit_status, c.exit_status);
        EXPECT_EQ(shown.exit_status, c.exit_status);
        ASSERT_GT(expected.output.size(), 10'000u);
        EXPECT_TRUE(shown.output == expected.output)
            << "terminal got " << shown.output.size() << " bytes, redirected output "
            << expected.output.size();
    }
}

}  // namespace
}  // namespace e2e
