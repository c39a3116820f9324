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

// Far above what any seed needs: their entries show at most 3 frames each,
// and 24 in all.
constexpr int frames_per_input = 96;
constexpr int frames_per_entry = 12;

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
    return 0;
}
