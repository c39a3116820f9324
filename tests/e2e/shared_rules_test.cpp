// Rules of extraction that hold whatever else is on the disk: no symbolic
// link is followed in the path of a file being created, a directory that
// cannot be listed gets no file, and a file of which nothing reached the
// disk does not stay to stand in the way of a second run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Bytes;
using ovk_test::Entry;

class SharedRules : public ScratchTest {
protected:
    fs::path work = at("work");
    void SetUp() override { fs::create_directories(work); }
    std::string opening() const { return banner + archive_opening("../ARC.OVK"); }

    // When the tests run as root, who may read any directory: the run goes
    // as the user nobody, with a copy of deovk it may run.
    RunOptions without_privilege() {
        RunOptions options;
        if (geteuid() == 0) {
            options.user_id = 65534;
            options.program = at("deovk").string();
            fs::copy_file(DEOVK_BINARY, options.program);
            fs::permissions(scratch.path(), fs::perms::all);
            fs::permissions(options.program, fs::perms::all);
            fs::permissions(at("arc.ovk"), fs::perms::all);
            fs::permissions(work, fs::perms::all);
        }
        return options;
    }
};

// ./LINK leads to a directory outside: nothing is written through it, with
// or without its stored path, however its case is spelled.
TEST_F(SharedRules, NoSymbolicLinkIsFollowedInThePathOfAFile) {
    fs::create_directories(at("outside"));
    fs::create_directory_symlink("../outside", work / "LINK");
    test_common::write_file(at("arc.ovk"), archive_of({stored("LINK\\IN.TXT", "in"), stored("link\\SUB.TXT", "s"),
                                                       stored("OK.TXT", "ok")}));
    const RunResult result = run_deovk(work, {"x", "../arc"});
    EXPECT_EQ(result.output, opening() + "Can't open LINK\\IN.TXT\n" + "Can't open link\\SUB.TXT\n" +
                                 extracting("OK.TXT") + frames(2) + "CRC OK\n" + "    1 file(s)\n" +
                                 fatal("Found     2 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(fs::is_empty(at("outside")));
}

// A directory that may be written and searched but not read could hold the
// name in another case, which cannot be ruled out: no file is made there,
// below the current directory or in it.
TEST_F(SharedRules, DirectoryThatCannotBeListedGetsNoFile) {
    const fs::perms write_and_search = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                       fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;
    fs::create_directories(work / "DROP");
    fs::create_directories(work / "OPEN");
    test_common::write_file(at("arc.ovk"), archive_of({stored("DROP\\IN.TXT", "in"), stored("OPEN\\OK.TXT", "ok")}));
    const RunOptions options = without_privilege();
    fs::permissions(work / "DROP", write_and_search);
    fs::permissions(work / "OPEN", fs::perms::all);
    RunResult result = run_deovk(work, {"x", "../arc"}, options);
    EXPECT_EQ(result.output, opening() + "Can't open DROP\\IN.TXT\n" + extracting("OPEN\\OK.TXT") + frames(2) +
                                 "CRC OK\n" + "    1 file(s)\n" + fatal("Found     1 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);

    // The current directory itself.
    test_common::write_file(at("arc.ovk"), archive_of({stored("IN.TXT", "in")}));
    result = run_deovk(work / "DROP", {"e", "../../arc"}, options);
    EXPECT_EQ(result.output, banner + archive_opening("../../ARC.OVK") + "Can't open IN.TXT\n" +
                                 "    0 file(s)\n" + fatal("Found     1 error(s)!"));
    fs::permissions(work / "DROP", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(work / "DROP"));
}

// A write refused before any byte reached the disk (a file-size limit of 0)
// ends the run and leaves no file: a second run extracts it.
TEST_F(SharedRules, FileOfWhichNothingReachedTheDiskDoesNotStay) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a file-size limit of 0 kills ThreadSanitizer's runtime before the run begins";
#endif
    // One that stays in the output buffer until its time is set, one that
    // fills it.
    for (const std::size_t size : {std::size_t{3000}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        fs::remove_all(work);
        fs::create_directories(work);
        test_common::write_file(at("arc.ovk"), archive_of({ovk_test::make_entry("BIG.BIN", Bytes(size, 1), 0)}));
        RunResult result = run_deovk(work, {"e", "../arc"}, {.file_size_limit = 0});
        const std::string ending = fatal("Can't write file. Disk full?");
        EXPECT_EQ(result.output.rfind(opening() + extracting("BIG.BIN") + frames(1), 0), 0u) << result.output;
        ASSERT_GE(result.output.size(), ending.size());
        EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_FALSE(fs::exists(work / "BIG.BIN"));

        result = run_deovk(work, {"e", "../arc"});
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_EQ(fs::file_size(work / "BIG.BIN"), size);
    }
}

}  // namespace
}  // namespace e2e
