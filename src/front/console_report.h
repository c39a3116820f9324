// The program's lines on the console for what the archive pass reports.
#pragma once

#include <cstdint>

#include "entries/listing.h"
#include "entries/pass_events.h"
#include "front/progress_indicator.h"

class ConsoleReport final : public PassEvents {
public:
    // Names of entries made on DOS are shown read in code_page.
    explicit ConsoleReport(const DosCodePage& code_page) : code_page_(code_page) {}

    void archive_opened(const char* archive_name) override;
    void archive_header(const HeaderInfo& main_header) override;
    void entry_listed(const HeaderInfo& header, int32_t files_done) override;
    void entry_refused(const HeaderInfo& header, Refusal reason) override;
    void entry_begins(const HeaderInfo& header, Command command, const char* output_name) override;
    bool progress_tick(uint64_t) override {
        progress_.tick();
        return true;
    }
    void entry_exists(const char* output_name) override;
    void entry_not_created(const char* output_name) override;
    void entry_verdict(const HeaderInfo& header, bool crc_matches) override;
    bool entry_done(const HeaderInfo&, EntryOutcome) override { return true; }
    void listing_totals(int32_t files_done, const ListingTotals& totals, const HeaderInfo& main_header) override;
    void files_done(int32_t files_done) override;
    // The console only prints: the files may be made before their lines.
    bool lets_files_be_made_ahead() const override { return true; }

private:
    const DosCodePage& code_page_;
    ProgressIndicator progress_;
};

// The listing's heading, and one entry's line.
void print_listing_heading();
void print_listing_line(const HeaderInfo& header, const DosCodePage& code_page);
