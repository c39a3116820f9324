// Runs the built deovk as a user would: in a directory of the test's
// choosing, with standard output and the error stream captured apart.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratch.h"

namespace e2e {

// Whether the tests and deovk are built with the sanitizers, whose runtime
// replaces the allocator and holds freed blocks for a while.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool built_with_sanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool built_with_sanitizers = true;
#else
inline constexpr bool built_with_sanitizers = false;
#endif
#else
inline constexpr bool built_with_sanitizers = false;
#endif

struct RunResult {
    std::string output;   // standard output, byte for byte, when it is a pipe
    std::string errors;   // the error stream, written only when standard output failed
    int exit_status = -1; // -1 when the process did not exit normally
    // The process's largest resident set, with RunOptions::measure_peak_memory.
    long peak_memory_kb = 0;
};

// What standard output of the run is.
enum class StandardOutput {
    pipe,              // a pipe the runner reads to its end
    full_device,       // /dev/full: every write fails with ENOSPC
    closed,            // descriptor 1 closed, as with >&-
    reader_gone,       // a pipe whose reader closed it before the run began
    slow_nonblocking,  // a pipe of one page in non-blocking mode, read only
                       // after the run has had time to fill it
};

struct RunOptions {
    // Largest file the process may write, in bytes (-1: no limit). A write
    // beyond it raises SIGXFSZ, whose default ends the process.
    long file_size_limit = -1;
    StandardOutput standard_output = StandardOutput::pipe;
    bool close_standard_input = false;
    bool close_standard_error = false;  // then `errors` stays empty
    // The file mode creation mask of the process (-1: inherited).
    int umask = -1;
    // When the tests run as root: the user and group id the process runs
    // under, with no supplementary groups (-1: unchanged).
    int user_id = -1;
    // The program to run, when not the built deovk (for example a copy that
    // another user may run).
    std::string program = DEOVK_BINARY;
    // Variables set in the process's environment, as "NAME=value".
    std::vector<std::string> environment = {};
    // Runs deovk with standard output on a pseudo-terminal (through
    // `script`); the output then arrives as the terminal gives it, each LF
    // turned into CR LF.
    bool on_terminal = false;
    // Runs deovk through a small program that measures its peak resident
    // memory alone (RunResult::peak_memory_kb). Its exit status is then 128
    // plus the signal's number when a signal ended it.
    bool measure_peak_memory = false;
};

RunResult run_deovk(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                    const RunOptions& options = {});

// The banner with which every run starts.
inline const std::string banner =
    "DEOVK (Demo version) 2.43 Reader of OVK archives for POSIX hosts\n\n";

// The help lines, as printed after the banner.
extern const std::string help_text;

// Printed text as a run with RunOptions::on_terminal receives it: each LF
// arrives as CR LF.
inline std::string as_on_terminal(const std::string& text) {
    std::string converted;
    for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
}

// The text of a fatal message as printed: a line end, the message, a line end.
inline std::string fatal(const std::string& text) { return "\n" + text + "\n"; }

// n frames of the rotating indicator, continuing from frame `first`.
inline std::string frames(int n, int first = 0) {
    static const char symbols[4] = {'|', '/', '-', '\\'};
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += std::string("(") + symbols[(first + i) % 4] + ")\b\b\b";
    }
    return text;
}

inline std::string padded(const std::string& name, std::size_t width = 25) {
    return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
}

inline std::string extracting(const std::string& name) { return "Extracting " + padded(name) + "  "; }
inline std::string testing(const std::string& name) { return "Testing    " + padded(name) + "  "; }

// Test fixture: a scratch directory in which deovk runs.
class ScratchTest : public ::testing::Test {
protected:
    test_common::ScratchDir scratch;
    std::filesystem::path at(const std::string& name) const { return scratch / name; }
    RunResult deovk(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
        return run_deovk(scratch.path(), arguments, options);
    }
};

}  // namespace e2e
