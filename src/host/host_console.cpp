// Formatted printing to standard output, and when it reaches a terminal.
#include <time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

// A write to a terminal costs more than formatting a line, so printed text is
// held and goes out when it has waited this long (or the buffer is full):
// about 20 screen updates a second, enough for the progress frames to turn.
constexpr int64_t terminal_flush_interval_ns = 50'000'000;

// When the terminal last got held text; the first print goes out at once.
int64_t last_terminal_flush_ns = INT64_MIN / 2;

int64_t monotonic_ns() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void flush_terminal(HostStream* console, int64_t now_ns) {
    host_flush(console);
    last_terminal_flush_ns = now_ns;
}

}  // namespace

void flush_console_output() {
    // Nothing was printed before the console is made, and a stream read by
    // the library, which never prints, leaves it unmade.
    HostStream* console = console_if_made();
    if (console != nullptr && console->on_terminal && console->write_end > 0) {
        flush_terminal(console, monotonic_ns());
    }
}

void host_print_text(const char* text, std::size_t length) {
    HostStream* console = host_console();
    host_write(text, 1, length, console);
    if (console->on_terminal) {
        const int64_t now_ns = monotonic_ns();
        if (now_ns - last_terminal_flush_ns >= terminal_flush_interval_ns) {
            flush_terminal(console, now_ns);
        }
    }
}

void host_print(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length >= static_cast<int>(sizeof text)) {
        // Long names make long lines; format them again in a buffer that fits.
        std::vector<char> longer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
        host_print_text(longer.data(), static_cast<std::size_t>(length));
    } else if (length > 0) {
        host_print_text(text, static_cast<std::size_t>(length));
    }
    va_end(again);
}
