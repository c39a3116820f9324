// What the fuzz targets' host replacements share with the targets.
#pragma once

#include <cstddef>
#include <string_view>

// Thrown by the process end instead of leaving the process, and by the
// console when a run has used up its work bound (status work_bound_reached).
struct FuzzExit {
    int status;
};

inline constexpr int work_bound_reached = -1;

// The fuzz target: one input.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

// Frees any heap block a fatal end left held.
void release_held_block();

// Starts a run: the console transcript is emptied, and the run may show at
// most max_frames frames of the progress indicator in all, and at most
// max_frames_in_a_row without other text between them (one entry's
// decoding). Each frame stands for at most one full history window (26,624
// bytes) or one stored block (4,096 bytes) decoded, so this bounds the work
// one input can cause; a run past the bound is stopped with
// FuzzExit{work_bound_reached}.
void begin_fuzz_run(int max_frames, int max_frames_in_a_row);

// Ends a run: frees what the run kept for its whole length (the directory
// listings), so that an input frees every block it allocated. libFuzzer runs
// an input a second time, to look for a leak, whenever it allocated more
// blocks than it freed.
void end_fuzz_run();

// Everything the run printed (the first 64 KiB of it).
std::string_view fuzz_transcript();
