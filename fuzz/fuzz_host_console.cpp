// Printing for the fuzz targets: what the tool prints is kept in memory, where
// the targets can read it, instead of going to standard output, and a run
// that shows too many progress frames is stopped (see begin_fuzz_run).
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz_exit.h"
#include "host/host.h"
#include "host/host_directory_cache.h"
#include "host/host_internal.h"

namespace {

constexpr std::size_t transcript_limit = 1u << 16;

struct FuzzConsole {
    std::string transcript;
    int frames_left = 0;
    int max_in_a_row = 0;
    int in_a_row = 0;
};

FuzzConsole console;

// The progress indicator's frame: "(", the frame character, ")" and three
// backspaces.
bool is_progress_frame(const char* text, int length) {
    return length == 6 && text[0] == '(' && text[2] == ')' && text[3] == '\b';
}

}  // namespace

void begin_fuzz_run(int max_frames, int max_frames_in_a_row) {
    // The scratch directories were emptied since the last input.
    forget_directory_listings();
    console.transcript.clear();
    console.frames_left = max_frames;
    console.max_in_a_row = max_frames_in_a_row;
    console.in_a_row = 0;
}

void end_fuzz_run() { forget_directory_listings(); }

std::string_view fuzz_transcript() { return console.transcript; }

void host_print_text(const char* text, std::size_t length) {
    if (console.transcript.size() + length <= transcript_limit) {
        console.transcript.append(text, length);
    }
    if (!is_progress_frame(text, static_cast<int>(std::min<std::size_t>(length, 16)))) {
        console.in_a_row = 0;
    } else if (--console.frames_left < 0 || ++console.in_a_row > console.max_in_a_row) {
        throw FuzzExit{work_bound_reached};
    }
}

void host_print(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length <= 0) {
        return;
    }
    host_print_text(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

// Nothing is held for a terminal here: the transcript is the console.
void flush_console_output() {}
