// The run-wide record: what one run of the tool knows beyond a single entry.
#pragma once

#include <cstdint>

#include "host/host.h"

// The archive name holds at most 511 characters of the argument and the four
// of the default extension.
inline constexpr int archive_name_capacity = 512 + 4;

struct RunState {
    char command = 'L';                    // one of E, L, T, X
    char archive_name[archive_name_capacity] = {};
    // Errors that did not end the run. Held in 32 bits so that a long run of
    // failures can never wrap round to a count of 0 and a clean exit status.
    int32_t error_count = 0;
    bool no_output = false;                // testing: bytes only feed the CRC
    HostStream* archive = nullptr;         // open for the whole pass
    HostStream* output = nullptr;          // the file being extracted
    uint32_t running_crc = 0xFFFFFFFFu;
    int progress_index = 0;                // next frame of the indicator, 0 to 3
    // Listing totals: sums of unsigned 32-bit sizes, in 64 bits so that
    // they never wrap.
    uint64_t total_original = 0;
    uint64_t total_compressed = 0;
};

extern RunState run;
