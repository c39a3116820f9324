// The program's lines on the console for what the archive pass reports.
#pragma once

#include <cstdint>
#include <string>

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

// The texts of one entry's columns in the listing, as its line shows them:
// the bare name as the host spells it (printed padded to 12 characters, or
// alone on its line when longer), the sizes right-aligned in 10 columns,
// the ratio, the date and time, the CRC-32, the attribute letters (blank
// for other hosts) and the marks under "BTPMGVX".
struct ListingColumns {
    std::string name;
    char original[24];
    char compressed[24];
    char ratio[32];
    char date_time[date_text_capacity];
    char crc[16];
    char attributes[attribute_text_capacity];
    char marks[16];
};
ListingColumns listing_columns(const HeaderInfo& header, const DosCodePage& code_page);

// The listing's heading, and one entry's line.
void print_listing_heading();
void print_listing_line(const HeaderInfo& header, const DosCodePage& code_page);

// The verdict that `t` and `x` print after an entry's name: "CRC OK" or
// "CRC error!".
const char* verdict_text(bool crc_matches);

// What they print before the name of an entry they skip, without the blank
// between: "Unsupported method: 7, Skipped".
std::string refusal_text(const HeaderInfo& header, Refusal reason);
