// The archive pass through its events: it prints nothing itself, and what
// happens in the directory while it runs is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "entries/archive_pass.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace {

using ovk_test::ArchiveBuilder;

// Writes down what the pass reports, and makes a file in the directory
// extracted into once the first entry is done, as another process might.
class Recorder final : public PassEvents {
public:
    Recorder(int directory, const char* made_after_first) : directory_(directory), made_(made_after_first) {}

    void archive_opened(const char*) override { seen.emplace_back("opened"); }
    void archive_header(const HeaderInfo&) override { seen.emplace_back("header"); }
    void entry_listed(const HeaderInfo& header, int32_t) override { seen.emplace_back(std::string("listed ") + header.name); }
    void entry_refused(const HeaderInfo& header, Refusal) override { seen.emplace_back(std::string("refused ") + header.name); }
    void entry_begins(const HeaderInfo& header, Command, const char*) override {
        seen.emplace_back(std::string("begins ") + header.name);
    }
    bool progress_tick(uint64_t) override { return true; }
    bool entry_done(const HeaderInfo&, EntryOutcome) override { return true; }
    void entry_exists(const char* name) override { seen.emplace_back(std::string("exists ") + name); }
    void entry_not_created(const char* name) override { seen.emplace_back(std::string("not created ") + name); }
    void entry_verdict(const HeaderInfo&, bool crc_matches) override {
        seen.emplace_back(crc_matches ? "CRC OK" : "CRC error");
        if (made_ != nullptr) {
            close(openat(directory_, made_, O_WRONLY | O_CREAT | O_EXCL, 0644));
            made_ = nullptr;
        }
    }
    void listing_totals(int32_t files, const ListingTotals&, const HeaderInfo&) override {
        seen.push_back("listed " + std::to_string(files));
    }
    void files_done(int32_t files) override { seen.push_back("done " + std::to_string(files)); }

    std::vector<std::string> seen;

private:
    int directory_;
    const char* made_;
};

TEST(ArchivePass, ANameInAnotherCaseMadeWhileThePassRunsIsSeen) {
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        test_common::ScratchDir dir;
        std::filesystem::create_directory(dir / "out");
        ArchiveBuilder builder;
        builder.main_header(ovk_test::main_header_fields("ARC.OVK", 0x2A4320A3));
        for (const char* name : {"A.TXT", "E1.TXT", "B.TXT"}) {
            builder.entry(ovk_test::make_entry(name, std::string(20000, 'x'), 1));
        }
        builder.end_marker();
        builder.write_to_file(dir / "arc.ovk");
        const int out = open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY);
        Recorder events(out, "e1.txt");
        DosCodePage code_page;
        host_load_code_page(nullptr, code_page);

        unit::ConsoleCapture capture;
        const PassResult result =
            process_archive(Command::extract, (dir / "arc.ovk").c_str(), threads, out, code_page, events, 0);
        EXPECT_EQ(capture.text(), "") << "the pass printed";
        close(out);

        EXPECT_EQ(result.status, Status::ok);
        EXPECT_EQ(result.error_count, 1);
        EXPECT_EQ(events.seen, (std::vector<std::string>{"opened", "header", "begins A.TXT", "CRC OK",
                                                         "exists E1.TXT", "begins B.TXT", "CRC OK", "done 2"}));
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "E1.TXT"));
    }
}

}  // namespace
