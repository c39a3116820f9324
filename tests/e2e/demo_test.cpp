// The demo archive of the quick start: reproducible from its generator, and
// every entry decodes with a good CRC.
#include <gtest/gtest.h>

#include <cstdlib>

#include "byte_buffer.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

class Demo : public ScratchTest {};

// std::system gives 0 only when the shell ran the generator and it exited with 0, so a generator
// that cannot start fails here and not in the comparison of bytes.
TEST_F(Demo, CommittedArchiveIsWhatTheGeneratorWrites) {
    const std::string command = std::string(MAKE_DEMO_BINARY) + " " + at("demo.ovk").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_common::read_file(at("demo.ovk")),
              test_common::read_file(std::filesystem::path(DEOVK_SOURCE_DIR) / "examples" / "demo.ovk"));
}

TEST_F(Demo, EveryEntryTestsAndExtractsGood) {
    const std::string archive = std::string(DEOVK_SOURCE_DIR) + "/examples/demo.ovk";
    for (const std::string command : {"t", "x"}) {
        SCOPED_TRACE(command);
        const RunResult result = deovk({command, archive});
        EXPECT_EQ(result.exit_status, 0);
        std::size_t verdicts = 0;
        // Inside this loop `at` is an offset into the output and hides the fixture's at().
        // Searching on from at + 1 finds every later verdict.
        for (std::size_t at = result.output.find("CRC OK\n"); at != std::string::npos;
             at = result.output.find("CRC OK\n", at + 1)) {
            ++verdicts;
        }
        EXPECT_EQ(verdicts, 5u);
        EXPECT_NE(result.output.find("\n    5 file(s)\n"), std::string::npos);
    }
    // This comes after the loop because "x" runs last and leaves its files in the scratch
    // directory.
    EXPECT_EQ(test_common::read_file(at("STORED.TXT")),
              ovk_test::to_bytes("Stored as it is, method 0.\r\n"));
}

}  // namespace
}  // namespace e2e
