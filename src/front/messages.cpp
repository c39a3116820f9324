// The fatal exit, the progress indicator and the wrappers that must succeed.
#include "front/messages.h"

#include <cstdlib>

#include "front/run_state.h"

namespace {

constexpr char progress_frames[4] = {'|', '/', '-', '\\'};

}  // namespace

void fatal_error(const char* format, const char* argument) {
    host_print("\n");
    // The format is always one of the fixed message texts; only the argument
    // comes from outside, and it is printed as data through %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    host_print(format, argument, static_cast<int>(run.error_count));
#pragma GCC diagnostic pop
    host_print("\n");
    host_exit(1);
}

void tick_progress() {
    // "(%c)\b\b\b" with the frame's character, without formatting: a stored
    // entry shows a frame for every 4096 bytes.
    const char frame[6] = {'(', progress_frames[run.progress_index], ')', '\b', '\b', '\b'};
    host_print_text(frame, sizeof frame);
    run.progress_index = (run.progress_index + 1) % 4;
}

HostStream* open_or_die(const char* path, const char* mode) {
    HostStream* stream = host_open(path, mode);
    if (stream == nullptr) {
        fatal_error(message::cannot_open, path);
    }
    return stream;
}

void* alloc_or_die(std::size_t size) {
    void* block = host_alloc(size);
    if (block == nullptr) {
        fatal_error(message::out_of_memory);
    }
    return block;
}

void end_run_out_of_memory() {
    // The way out allocates nothing; should an allocation fail on it all the
    // same, the process ends at once instead of trying again.
    static bool ending = false;
    if (ending) {
        std::_Exit(1);
    }
    ending = true;
    fatal_error(message::out_of_memory);
}
