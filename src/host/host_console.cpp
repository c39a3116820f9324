// Formatted printing to standard output.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host/host.h"

void host_print(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    HostStream* console = host_console();
    if (length >= static_cast<int>(sizeof text)) {
        // Long names make long lines; format them again in a buffer that fits.
        std::vector<char> longer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
        host_write(longer.data(), 1, static_cast<std::size_t>(length), console);
    } else if (length > 0) {
        host_write(text, 1, static_cast<std::size_t>(length), console);
    }
    va_end(again);
    if (console->flush_each_print) {
        host_flush(console);
    }
}
