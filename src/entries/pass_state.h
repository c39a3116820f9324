// What one pass over an archive knows beyond a single entry.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "entries/command.h"
#include "entries/progress_indicator.h"

// Sums of the listed entries' unsigned 32-bit sizes, in 64 bits so that
// they never wrap.
struct ListingTotals {
    uint64_t original = 0;
    uint64_t compressed = 0;
};

struct PassState {
    Command command = Command::list;
    ArchiveReader reader;
    ProgressIndicator progress;
    // Errors that did not end the run. Held in 32 bits so that a long run of
    // failures can never wrap round to a count of 0 and a clean exit status.
    int32_t error_count = 0;
    ListingTotals totals;
};
