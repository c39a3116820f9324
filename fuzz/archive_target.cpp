// Fuzz target: any bytes as an archive, in a whole run of one command
// (DEOVK_FUZZ_COMMAND: "l", "t" or "x"). Every input must end in a listing, a
// verdict or one of the tool's messages: never a crash, a hang, a leak, a
// read or write outside a buffer, a file outside the current directory or a
// change to a file that existed before (see scratch_tree.h).
#include <cstddef>
#include <cstdint>

#include "archive/header_reader.h"
#include "front/run.h"
#include "front/run_state.h"
#include "fuzz_exit.h"
#include "host/host_internal.h"
#include "scratch_tree.h"

#ifndef DEOVK_FUZZ_COMMAND
#error "DEOVK_FUZZ_COMMAND names the command to run"
#endif

namespace {

// An entry shows a frame at its start and one before each full half of the
// history window. Four frames let an entry fill both halves and wrap into
// the first again, which is all the window handling there is; the seeds
// need at most 2 per entry and 8 in all. Inputs that decode far more only
// repeat what was seen, at a cost that would halve the rate of the target.
constexpr int frames_per_input = 24;
constexpr int frames_per_entry = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const char* const archive_name = make_scratch_tree();
    write_archive(data, size);
    run = RunState{};
    header = HeaderInfo{};
    begin_fuzz_run(frames_per_input, frames_per_entry);
    const char* arguments[] = {"deovk", DEOVK_FUZZ_COMMAND, archive_name};
    try {
        run_deovk(3, arguments);
    } catch (const FuzzExit&) {
    }
    // A fatal end or the work bound leaves files open and the stored copy's
    // block or the history window allocated, as a real process end would.
    close_all_files();
    release_held_block();
    check_scratch_tree();
    end_fuzz_run();
    return 0;
}
