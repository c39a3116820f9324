// Testing and extracting the entries of an archive with their decoding
// spread over worker threads, and everything else done here, in entry
// order, exactly as one by one: every line, progress frame and verdict,
// every file and the place of a failure that ends the run.
//
// Entries are independent (the history starts afresh in each), so while one
// entry is written or checked here, the next ones are read ahead and decoded
// by the workers. Where the next header lies is certain only once an entry
// has been decoded: it is guessed at the entry's data start plus its
// compressed size, as in any well-formed archive, and checked when the
// entry is done. A wrong guess drops the work read ahead from there on, and
// the pass goes on from the true place.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "entries/pass_state.h"

// Tests or extracts (pass.command: T, E or X) every entry from the header at
// first_header up to the end marker, decoding on
// `threads` threads (2 or more), this one among them; files_done counts the
// entries that count as done. A failure that must end the run is returned,
// with nothing more reported or written.
Status process_entries_in_parallel(PassState& pass, int64_t first_header, int threads, int32_t& files_done);
