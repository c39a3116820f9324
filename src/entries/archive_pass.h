// The one pass over the archive that every command makes.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "entries/command.h"
#include "entries/pass_state.h"

// What the pass came to.
struct PassResult {
    Status status = Status::ok;  // the failure that ended the pass early, or ok
    int32_t error_count = 0;     // errors counted that did not end it
};

// Opens archive_name, finds and reads the main header, reports its dates,
// hands every entry to the lister, tester or extractor by command (files
// extracted under directory, an open directory or AT_FDCWD; names of DOS
// entries read in code_page), and ends with
// the listing's totals or the count of files done, everything told to
// events. Entries are decoded on `threads` threads (1: one by one, here),
// with the same events, once the entries met hold work_before_threads of
// work for them. A failure ends the pass at once, with nothing more
// reported, every stream it opened closed.
PassResult process_archive(Command command, const char* archive_name, int threads, int directory,
                           const DosCodePage& code_page, PassEvents& events,
                           uint64_t work_before_threads = PassState::default_work_before_threads);

// From the header at first_header to the end marker, on the open archive of
// pass.reader: lists, tests or extracts each entry by pass.command, on
// `threads` threads; files_done counts the entries that count as done.
Status process_entries(PassState& pass, int64_t first_header, int threads, int32_t& files_done);
