// What a library handle makes of the pass's events: progress for the
// caller's progress function, and each entry's outcome for the whole-archive
// calls. Nothing is printed.
#pragma once

#include <cstdint>

#include "deovk.h"
#include "entries/pass_events.h"

struct deovk_archive;

class LibraryEvents final : public PassEvents {
public:
    explicit LibraryEvents(deovk_archive& archive) : archive_(archive) {}

    // The caller's functions: progress for the handle's life; on_entry for
    // one whole-archive call.
    deovk_progress_callback progress = nullptr;
    void* progress_user = nullptr;
    deovk_entry_callback on_entry = nullptr;
    void* on_entry_user = nullptr;
    // Of the whole-archive call: an entry began and is not yet done; entries
    // that did not pass.
    bool counting = false;  // a whole-archive call runs
    bool entry_open = false;
    int64_t entries_failed = 0;

    // Tells on_entry of the current entry's code; false when it cancels.
    bool report_entry(int code);

    void archive_opened(const char*) override {}
    void archive_header(const HeaderInfo&) override {}
    void entry_listed(const HeaderInfo&, int32_t) override {}
    void entry_refused(const HeaderInfo&, Refusal) override {}
    void entry_begins(const HeaderInfo&, Command, const char*) override { entry_open = true; }
    bool progress_tick(uint64_t entry_done) override;
    void entry_exists(const char*) override {}
    void entry_not_created(const char*) override {}
    void entry_verdict(const HeaderInfo&, bool) override {}
    bool entry_done(const HeaderInfo& header, EntryOutcome outcome) override;
    void listing_totals(int32_t, const ListingTotals&, const HeaderInfo&) override {}
    void files_done(int32_t) override {}
    // A caller told of nothing while the call runs cannot tell when each
    // file was made.
    bool lets_files_be_made_ahead() const override { return progress == nullptr && on_entry == nullptr; }

private:
    deovk_archive& archive_;
};
