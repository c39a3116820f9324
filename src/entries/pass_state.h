// What one pass over an archive knows beyond a single entry, and what it
// came to for one entry.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "entries/command.h"
#include "entries/listing.h"
#include "entries/pass_events.h"
#include "host/host.h"

struct PassState {
    PassState(Command command_given, PassEvents& events_told, const DosCodePage& names_code_page)
        : command(command_given), events(events_told), code_page(names_code_page) {}
    PassState(const PassState&) = delete;
    PassState& operator=(const PassState&) = delete;

    Command command;
    PassEvents& events;
    // The code page that names of entries made on DOS are read in.
    const DosCodePage& code_page;
    ArchiveReader reader;
    // Where extracted files go (an open directory, or the current one as
    // AT_FDCWD), and the listings of the directories under it that files
    // were tested for and created in.
    int directory = -1;
    KeptListings* listings = nullptr;
    // The files created are registered for the process end (the program),
    // which removes one that received no byte.
    bool register_files = false;
    // The current entry's header is reader.header, read at header_position;
    // its data begins at data_start.
    int64_t header_position = 0;
    int64_t data_start = 0;
    // Errors that did not end the run. Held in 32 bits so that a long run of
    // failures can never wrap round to a count of 0 and a clean exit status.
    int32_t error_count = 0;
    ListingTotals totals;
    // With threads to spare, the entries are taken one by one until those
    // met hold this much work for the others (their decoded bytes and a
    // share for each entry's file): below it, a thread's start, its stream
    // and the reading ahead cost more than they save, and memory besides.
    // 0: the threads start at once, with the first work read ahead.
    uint64_t work_before_threads = default_work_before_threads;
    static constexpr uint64_t default_work_before_threads = 262144;
};

// Whether the entry counts among the files done, and as an error of the run.
inline bool decoded(EntryOutcome outcome) {
    return outcome == EntryOutcome::crc_ok || outcome == EntryOutcome::crc_error;
}
