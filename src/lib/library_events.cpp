/*
 * Turns the events of a pass into calls of the caller's progress and on_entry functions and
 * carries their answers back as "go on" or "cancel". Either function may be null, which counts as
 * consent. A finished entry goes from entry_done through report_entry, which keeps the failure
 * count.
 */
#include "lib/library_events.h"

#include "lib/archive_handle.h"

bool LibraryEvents::progress_tick(uint64_t entry_done) {
    if (progress == nullptr) {
        return true;
    }
    const HeaderInfo& header = archive_.pass.reader.header;
    deovk_progress told{};
    told.struct_size = sizeof told;
    told.entry_done = entry_done;
    told.entry_expected = header.original_size;
    // Within the entry, the archive is passed in the share of its decoded
    // bytes.
    const uint64_t data = header.original_size == 0 || entry_done >= header.original_size
                              ? header.compressed_size
                              : static_cast<uint64_t>(static_cast<double>(header.compressed_size) *
                                                      static_cast<double>(entry_done) /
                                                      static_cast<double>(header.original_size));
    // With data_start 100, 1000 packed bytes and 4000 original, an entry_done of 1000 gives 100 +
    // 250 = 350.
    told.archive_done = static_cast<uint64_t>(archive_.pass.data_start) + data;
    told.archive_expected = static_cast<uint64_t>(archive_.archive_size);
    return progress(&told, progress_user) == 0;
}

bool LibraryEvents::report_entry(int code) {
    // The flag and the count are settled before the null check, so a call without on_entry still
    // counts failures.
    entry_open = false;
    if (code != DEOVK_OK) {
        ++entries_failed;
    }
    if (on_entry == nullptr) {
        return true;
    }
    spell_names(archive_);
    // info and result live on this stack frame, so the pointers handed to on_entry hold only until
    // it returns.
    const deovk_entry_info info = entry_info_of(archive_);
    deovk_entry_result result{};
    result.struct_size = sizeof result;
    result.entry = &info;
    result.code = code;
    return on_entry(&result, on_entry_user) == 0;
}

bool LibraryEvents::entry_done(const HeaderInfo& header, EntryOutcome outcome) {
    // The entry calls return their own codes; only a whole-archive call
    // tells of each entry.
    if (on_entry == nullptr && !counting) {
        return true;
    }
    return report_entry(code_of_outcome(header, outcome));
}
