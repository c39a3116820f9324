// The one pass over the archive that every command makes.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "entries/command.h"

// What the pass came to.
struct PassResult {
    Status status = Status::ok;  // the failure that ended the pass early, or ok
    int32_t error_count = 0;     // errors counted that did not end it
};

// Opens archive_name, finds and reads the main header, shows its dates,
// hands every entry to the lister, tester or extractor by command, and ends
// with the listing's totals or the count of files done. Entries are decoded
// on `threads` threads (1: one by one, here), with the same output. A
// failure ends the pass at once, with nothing more printed, every stream it
// opened closed.
PassResult process_archive(Command command, const char* archive_name, int threads = 1);
