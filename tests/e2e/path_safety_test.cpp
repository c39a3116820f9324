// Extracting entries whose stored names try to leave the current directory or
// land on something that already exists: whatever the name, nothing may be
// written outside the current directory and nothing that existed may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Entry;

// What one directory entry of the scratch tree looks like.
struct Snapshot {
    fs::file_type type = fs::file_type::none;
    std::string content;  // a file's bytes or a link's target
    long long modified_ns = 0;  // files only: directories change as entries come
};

// Every entry under root, symbolic links not followed.
std::map<std::string, Snapshot> snapshot_tree(const fs::path& root) {
    std::map<std::string, Snapshot> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        Snapshot entry;
        entry.type = it->symlink_status().type();
        if (entry.type == fs::file_type::regular) {
            const auto bytes = test_common::read_file(it->path());
            entry.content.assign(bytes.begin(), bytes.end());
            struct stat info {};
            lstat(it->path().c_str(), &info);
            entry.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        } else if (entry.type == fs::file_type::symlink) {
            entry.content = fs::read_symlink(it->path()).string();
        }
        tree[fs::relative(it->path(), root).string()] = entry;
    }
    return tree;
}

enum class Outcome { refused, exists, created };

struct NameCase {
    std::string stored;        // the name as stored in the header
    Outcome outcome;
    std::string shown = {};    // the output name printed, when not the stored name
    std::string created = {};  // where a created file lands, under work/
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::string command = "x";
    std::uint16_t entry_pos = 0;
};

const std::string long_name(std::size_t length) { return std::string(length - 4, 'L') + ".TXT"; }

TEST(PathSafety, NoNameWritesOutsideTheCurrentDirectoryOrTouchesWhatExists) {
    const std::vector<NameCase> cases = {
        // Roots, drives and shares.
        {"\\ABS.TXT", Outcome::refused},
        {"/ABS.TXT", Outcome::refused},
        {"\\\\SERVER\\SHARE\\F.TXT", Outcome::refused},
        {"C:DRIVE.TXT", Outcome::refused},
        {"C:\\DRIVE.TXT", Outcome::refused},
        {"c:/drive.txt", Outcome::refused},
        {"SUB\\C:F.TXT", Outcome::refused},
        // Two dots at the start, in the middle, at the end, alone, and with
        // mixed separators.
        {"..", Outcome::refused},
        {"..\\UP.TXT", Outcome::refused},
        {"../UP.TXT", Outcome::refused},
        {"SUB\\..\\..\\UP.TXT", Outcome::refused},
        {"SUB\\..\\UP.TXT", Outcome::refused},
        {"SUB\\..", Outcome::refused},
        {"SUB/..\\UP.TXT", Outcome::refused},
        {"SUB\\../UP.TXT", Outcome::refused},
        {"SUB\\..\\UP.TXT", Outcome::refused, "..\\UP.TXT", "", 0, 0, "e", 4},
        // A foreign name: bit 7 cleared gives ../UP.TXT, then \ for /.
        {"\xAE\xAE\xAFUP.TXT", Outcome::refused, "..\\UP.TXT", "", 2, 0x10},
        // Names that stay inside: one dot, dots within a component.
        {".\\HERE.TXT", Outcome::created, "", "HERE.TXT"},
        {"SUB\\.\\DOT.TXT", Outcome::created, "", "SUB/DOT.TXT"},
        {"SUB/..X.TXT", Outcome::created, "", "SUB/..X.TXT"},
        {"sub\\new.txt", Outcome::created, "SUB\\NEW.TXT", "SUB/NEW.TXT", 2},
        // Empty names and names that are only a directory part.
        {"", Outcome::refused},
        {"SUB\\", Outcome::exists},
        {"NODIR\\", Outcome::refused},
        {"NODIR\\F.TXT", Outcome::refused},
        // Control characters are ordinary bytes of a name in this directory.
        {"A\x01" "B\x1F" "C\n.TXT", Outcome::created, "", "A\x01" "B\x1F" "C\n.TXT"},
        // Very long names: the longest a directory entry may have, one
        // longer, and the 511 characters a stored name keeps.
        {long_name(255), Outcome::created, "", long_name(255)},
        {long_name(256), Outcome::refused},
        {"SUB\\" + long_name(507), Outcome::refused},
        // What exists already: a directory, a dangling link pointing outside,
        // a file whose name differs only in case.
        {"SUB", Outcome::exists},
        {"DANGLE", Outcome::exists},
        {"old.txt", Outcome::exists},
        {"SUB\\INNER.TXT", Outcome::exists},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE("stored name " + c.stored + ", command " + c.command);
        test_common::ScratchDir scratch;
        const fs::path work = scratch / "work";
        fs::create_directories(work / "SUB");
        test_common::write_file(scratch / "SENTINEL.TXT", std::string("outside\n"));
        test_common::write_file(work / "OLD.TXT", std::string("old\n"));
        test_common::write_file(work / "SUB" / "INNER.TXT", std::string("inner\n"));
        fs::create_symlink("../TARGET.TXT", work / "DANGLE");

        Entry entry = ovk_test::make_entry(c.stored, "new\n", 0);
        entry.header.time_stamp = example_time;
        entry.header.host_os = c.host_os;
        entry.header.flags = c.flags;
        entry.header.entry_pos = c.entry_pos;
        test_common::write_file(scratch / "arc.ovk", archive_of({entry}));
        const auto before = snapshot_tree(scratch.path());

        const RunResult result = run_deovk(work, {c.command, "../arc"});

        const std::string shown = c.shown.empty() ? c.stored : c.shown;
        std::string expected = banner + archive_opening("../ARC.OVK");
        switch (c.outcome) {
            case Outcome::refused:
                expected += "Can't open " + shown + "\n    0 file(s)\n" + fatal("Found     1 error(s)!");
                break;
            case Outcome::exists:
                expected += padded(shown) + " exists, Skipped " + shown + "\n    0 file(s)\n" +
                            fatal("Found     1 error(s)!");
                break;
            case Outcome::created:
                // Binary entries of other hosts are marked as such.
                expected += "Extracting " + padded(shown) + (c.host_os != 0 ? "  Binary file!  " : "  ") +
                            frames(2) + "CRC OK\n    1 file(s)\n";
                break;
        }
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(result.exit_status, c.outcome == Outcome::created ? 0 : 1);

        auto after = snapshot_tree(scratch.path());
        if (c.outcome == Outcome::created) {
            const std::string path = (fs::path("work") / c.created).string();
            ASSERT_EQ(after.count(path), 1u) << path;
            EXPECT_EQ(after[path].content, "new\n");
            after.erase(path);
        }
        // Everything else is exactly as it was, inside and outside work/.
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [path, was] : before) {
            SCOPED_TRACE(path);
            ASSERT_EQ(after.count(path), 1u);
            EXPECT_EQ(after[path].type, was.type);
            EXPECT_EQ(after[path].content, was.content);
            EXPECT_EQ(after[path].modified_ns, was.modified_ns);
        }
    }
}

}  // namespace
}  // namespace e2e
