// Text mode's line ends: what a text-mode stream stores of the bytes written
// to it, for the stream itself and for a caller that wants the same bytes
// without a file (the web page's saves).
#pragma once

#include <cstddef>
#include <cstring>

// Hands source on to put(bytes, count) as text mode stores it: the bytes
// between line ends whole, each LF as CR LF. put returns how many bytes it
// took; fewer than it was given stops the run. Returns how many of source's
// bytes were taken. Inline so that the stream's buffer copy stays as fast as
// when it was written in place.
template <typename Put>
inline std::size_t put_text_mode(const unsigned char* source, std::size_t count, Put&& put) {
    static constexpr unsigned char line_end[2] = {'\r', '\n'};
    std::size_t done = 0;
    while (done < count) {
        const auto* lf = static_cast<const unsigned char*>(std::memchr(source + done, '\n', count - done));
        const std::size_t line = lf == nullptr ? count - done : static_cast<std::size_t>(lf - (source + done));
        const std::size_t taken = put(source + done, line);
        done += taken;
        if (taken < line) {
            break;
        }
        if (lf == nullptr || put(line_end, 2) < 2) {
            break;
        }
        ++done;
    }
    return done;
}
