// The history window of the LZ decoders (methods 1 to 4).
//
// Decoded bytes are collected in a circular buffer of 26,624 bytes, taken
// afresh for each entry. When it is full it is handed to emit_bytes whole,
// after a progress tick, and its bytes stay behind as the history that later
// matches copy from. At the end of the entry the part filled since the last
// hand-over follows, without a tick. So every decoded byte reaches emit_bytes
// exactly once and in order.
//
// The decoders keep their write position (window_pos, 0 to 26,623) in a
// local variable and pass it to the helpers below, which are inline so that
// it stays in a register in the decoding loops.
#pragma once

#include <cstddef>
#include <cstring>

#include "entries/output_sink.h"
#include "front/messages.h"
#include "host/host.h"

inline constexpr int history_size = 26624;
inline constexpr int max_match_length = 256;
// A match whose destination starts below this position ends at 26,366 + 256
// = 26,622 at most, so it can neither fill the window nor wrap.
inline constexpr int fast_copy_limit = history_size - max_match_length - 1;  // 26,367

// Takes the window for one entry. It is cleared, so that a match reaching
// back before the entry's first byte copies zeros, never bytes of an earlier
// entry or of whatever the memory held before.
inline unsigned char* obtain_history_window() {
    auto* window = static_cast<unsigned char*>(alloc_or_die(history_size));
    std::memset(window, 0, history_size);
    return window;
}

inline void release_history_window(unsigned char* window) { host_free(window); }

// Moves window_pos on by one; a full window goes out.
inline void advance_window(unsigned char* window, int& window_pos) {
    if (++window_pos == history_size) {
        window_pos = 0;
        tick_progress();
        emit_bytes(window, history_size);
    }
}

inline void put_window_byte(unsigned char* window, int& window_pos, unsigned char value) {
    window[window_pos] = value;
    advance_window(window, window_pos);
}

// Hands on the bytes decoded since the window last went out.
inline void flush_history_window(const unsigned char* window, int window_pos) {
    if (window_pos != 0) {
        emit_bytes(window, static_cast<std::size_t>(window_pos));
    }
}

// Copies a match of length bytes (up to 256) starting distance + 1 bytes back
// (distance 0 to 26,623). The copy runs forward one byte at a time, so a
// source that overlaps the bytes being written repeats them: distance 0
// repeats the last byte.
inline void copy_match(unsigned char* window, int& window_pos, int distance, int length) {
    int src = window_pos - distance - 1;
    if (src < 0) {
        src += history_size;
    }
    if (src < window_pos && window_pos < fast_copy_limit) {
        // Fast copy: the destination cannot reach the end of the window (see
        // fast_copy_limit), and the source, being below it, cannot either.
        unsigned char* out = window + window_pos;
        const unsigned char* in = window + src;
        for (int i = 0; i < length; ++i) {
            out[i] = in[i];
        }
        window_pos += length;
        return;
    }
    // Near the end of the window, or a source that lies after window_pos
    // (it reaches back across the start of the buffer): test every byte.
    for (int i = 0; i < length; ++i) {
        put_window_byte(window, window_pos, window[src]);
        if (++src == history_size) {
            src = 0;
        }
    }
}
