// Standard output that fails, closed standard descriptors, a reader that goes
// away and a non-blocking standard output: the work is done whole, and a
// failure is never reported as success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Bytes;
using ovk_test::Entry;
using test_common::local_seconds;
using test_common::read_file;
using test_common::write_file;

std::string failed_output_line(int error) {
    return std::string("deovk: can't write standard output: ") + std::strerror(error) + "\n";
}

// deovk runs in scratch/work; the archive lies beside it.
class OutputFaults : public ScratchTest {
protected:
    fs::path work = at("work");
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.TXT", "first file\n"}, {"B.BIN", std::string(70000, 'b')}, {"C.TXT", "last"}};

    void SetUp() override {
        ovk_test::ArchiveBuilder builder;
        builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
        for (const auto& [name, content] : files) builder.entry(stored(name, content));
        builder.end_marker();
        write_file(at("arc.ovk"), builder.bytes());
    }
    RunResult run_in_fresh_work(const std::string& command, const RunOptions& options) {
        fs::remove_all(work);
        fs::create_directories(work);
        return run_deovk(work, {command, "../arc"}, options);
    }
    // Every file of the archive was extracted whole, with its date.
    void expect_all_files_extracted() {
        for (const auto& [name, content] : files) {
            SCOPED_TRACE(name);
            struct stat info {};
            ASSERT_EQ(stat((work / name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mtime, local_seconds(2001, 2, 3, 4, 5, 6));
            EXPECT_EQ(read_file(work / name), ovk_test::to_bytes(content));
        }
    }
};

// A listing or a verdict that nobody received is not a success; extraction,
// the work the user asked for, still goes to its end (no SIGPIPE death).
TEST_F(OutputFaults, StandardOutputThatFailsEndsWithStatusOne) {
    struct Case {
        StandardOutput output;
        int error;
    };
    for (const Case& c : {Case{StandardOutput::full_device, ENOSPC}, Case{StandardOutput::closed, EBADF},
                          Case{StandardOutput::reader_gone, EPIPE}}) {
        SCOPED_TRACE(std::strerror(c.error));
        RunResult result = run_in_fresh_work("l", {.standard_output = c.output});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, failed_output_line(c.error));
        EXPECT_TRUE(fs::is_empty(work));

        result = run_in_fresh_work("x", {.standard_output = c.output});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, failed_output_line(c.error));
        expect_all_files_extracted();
    }
}

TEST_F(OutputFaults, ClosedStandardDescriptorsAreNeverTakenByFiles) {
    // Standard input and output closed: the archive and the extracted files
    // would take 0 and 1, and the console text would end up in a file.
    RunResult result = run_in_fresh_work(
        "x", {.standard_output = StandardOutput::closed, .close_standard_input = true});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, failed_output_line(EBADF));
    expect_all_files_extracted();

    // Standard input and error closed, standard output failing, and a run that
    // ends inside a file: the line about standard output must not land in a
    // file that took number 2.
    Bytes cut = read_file(at("arc.ovk"));
    cut.erase(cut.end() - 4 - 4 - 40000, cut.end());  // into the data of B.BIN
    write_file(at("cut.ovk"), cut);
    fs::remove_all(work);
    fs::create_directories(work);
    result = run_deovk(work, {"x", "../cut"},
                       {.standard_output = StandardOutput::full_device,
                        .close_standard_input = true,
                        .close_standard_error = true});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(read_file(work / "A.TXT"), ovk_test::to_bytes(files[0].second));
    const Bytes partial = read_file(work / "B.BIN");
    EXPECT_LT(partial.size(), files[1].second.size());
    EXPECT_EQ(partial, Bytes(partial.size(), 'b'));
}

// A standard output in non-blocking mode that is full for a moment: every
// line still arrives, in order.
TEST_F(OutputFaults, NonBlockingStandardOutputIsWaitedFor) {
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    std::string lines;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", ovk_test::crc32("x"));
    for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = "FILE" + std::string(3 - number.size(), '0') + number + ".TXT";
        builder.entry(stored(name, "x"));
        lines += padded(name, 12) + "          1          1 1.000 01-02-03 04:05:06 " + crc + " A--W B 0   \n";
    }
    builder.end_marker();
    write_file(at("many.ovk"), builder.bytes());
    const RunResult result = deovk({"l", "many"}, {.standard_output = StandardOutput::slow_nonblocking});
    EXPECT_EQ(result.output, banner + archive_opening("MANY.OVK") + listing_heading + lines + totals_dashes +
                                 "   200 files        200        200 1.000 01-02-03 04:05:06\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");
}

}  // namespace
}  // namespace e2e
