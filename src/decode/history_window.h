// The history window of the LZ decoders (methods 1 to 4).
//
// Decoded bytes go to a buffer of two halves of 26,624 bytes each; the
// buffer is taken afresh for each entry. Whenever a half is full it is
// handed to the sink whole, after a progress tick, and at the end of the
// entry the part filled since the last hand-over follows, without a tick.
// So every decoded byte reaches the sink exactly once and in order, in
// pieces of 26,624 bytes. The first failure of the sink, or its wish to
// pause, is kept in the window, for the decoder to stop at before its next
// symbol.
//
// Once the second half has gone out it is moved into the first, and
// decoding goes on in the second: so the last 26,624 bytes always lie just
// before the write position, in one piece (and a half handed on is written
// over once decoding goes on). A match copies from at most
// 26,624 bytes back, so it always finds its source there. The bytes after
// the write position are history no match can reach any more; this lets a
// fast copy write a few bytes beyond the end of a match, which later bytes
// overwrite.
//
// History before the entry's first byte reads as zeros, so what an entry
// decodes to depends on its own data alone; the buffer itself is not
// cleared (see history_byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/status.h"
#include "decode/block_sink.h"
#include "host/host.h"

inline constexpr uint32_t history_size = 26624;
inline constexpr uint32_t max_match_length = 256;
inline constexpr uint32_t window_buffer_size = 2 * history_size;
// A fast copy moves whole chunks of up to 16 bytes and may write up to 15
// bytes past the match; the buffer has room for that beyond its end.
inline constexpr uint32_t widest_copy_chunk = 16;
inline constexpr uint32_t copy_overrun = 16;
static_assert(copy_overrun >= widest_copy_chunk - 1);

class HistoryWindow {
public:
    HistoryWindow() = default;
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;
    ~HistoryWindow() { host_free(bytes); }

    unsigned char* bytes = nullptr;  // window_buffer_size + copy_overrun
    uint32_t pos = 0;                // where the next byte goes
    BlockSink* sink = nullptr;       // where full halves and the rest go
    Status status = Status::ok;      // the sink's first failure, or suspended
};

// Takes the buffer for one entry, whose bytes go to sink; out_of_memory when
// the heap cannot supply it.
inline Status open_history_window(HistoryWindow& window, BlockSink& sink) {
    host_free(window.bytes);
    window.bytes = static_cast<unsigned char*>(host_alloc(window_buffer_size + copy_overrun));
    window.pos = 0;
    window.sink = &sink;
    window.status = Status::ok;
    return window.bytes != nullptr ? Status::ok : Status::out_of_memory;
}

// Hands count bytes to the sink, unless it has failed already.
inline void write_to_sink(HistoryWindow& window, const unsigned char* buffer, uint32_t count) {
    if (window.status == Status::ok) {
        window.status = window.sink->write_block(buffer, count);
    }
}

// The end of the half being written, where it next goes out.
inline uint32_t half_end(const HistoryWindow& window) {
    return window.pos < history_size ? history_size : window_buffer_size;
}

// Where a decoder's fast stretch must stop: below it a whole match still
// ends before the half being written does, so no hand-over can fall inside
// the stretch; and no further than the output still wanted. Equals
// window.pos when no fast stretch may start.
inline uint32_t fast_stretch_limit(const HistoryWindow& window, uint64_t wanted) {
    const uint32_t limit = half_end(window) - max_match_length;
    if (window.pos >= limit) {
        return window.pos;
    }
    return wanted < limit - window.pos ? window.pos + static_cast<uint32_t>(wanted) : limit;
}

// Hands on a full half once pos has reached its end; the second half then
// moves into the first, and pos to the second's start.
inline void emit_full_half(HistoryWindow& window) {
    window.sink->tick_progress();
    write_to_sink(window, window.bytes + window.pos - history_size, history_size);
    if (window.pos == window_buffer_size) {
        std::memcpy(window.bytes, window.bytes + history_size, history_size);
        window.pos = history_size;
    }
}

inline void put_window_byte(HistoryWindow& window, unsigned char value) {
    window.bytes[window.pos++] = value;
    if (window.pos == history_size || window.pos == window_buffer_size) {
        emit_full_half(window);
    }
}

// The byte distance + 1 places before pos. Distances of 26,624 and more
// reach beyond the history a match may use, and places before the entry's
// first byte hold no history: both read as 0. (Once the buffer has moved,
// pos is 26,624 or more, so every nearer distance lies in it.)
inline unsigned char history_byte(const HistoryWindow& window, uint32_t distance) {
    if (distance >= history_size || distance >= window.pos) {
        return 0;
    }
    return window.bytes[window.pos - distance - 1];
}

// A match of length bytes from distance + 1 back, one byte at a time with
// every check: a source that overlaps the bytes being written repeats them.
inline void copy_match_slowly(HistoryWindow& window, uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        put_window_byte(window, history_byte(window, distance));
    }
}

// copy_match_slowly for a decoder's fast stretch, which holds the write
// position apart as pos; returns where the next byte goes. Kept out of
// line, so that this rare case takes no registers from the stretch's loop.
[[gnu::noinline]] inline uint32_t copy_match_slowly_from(HistoryWindow& window, uint32_t pos,
                                                         uint32_t distance, uint32_t length) {
    window.pos = pos;
    copy_match_slowly(window, distance, length);
    return window.pos;
}

// A match whose bytes fit before the end of the half being written (with
// room to spare for the overrun) and whose source lies at or after the
// buffer's start: no check per byte.
inline void copy_match_fast(unsigned char* out, uint32_t distance, uint32_t length) {
    const unsigned char* in = out - distance - 1;
    if (distance >= 15) {
        // Each chunk is read before it is written and lies at least 16
        // bytes behind it, so it holds bytes already final.
        const unsigned char* const stop = out + length;
        do {
            unsigned char chunk[16];
            std::memcpy(chunk, in, 16);
            std::memcpy(out, chunk, 16);
            in += 16;
            out += 16;
        } while (out < stop);
    } else if (distance >= 7) {
        // Each word is read before it is written and lies at least 8 bytes
        // behind it, so it holds bytes already final.
        const unsigned char* const stop = out + length;
        do {
            uint64_t word;
            std::memcpy(&word, in, 8);
            std::memcpy(out, &word, 8);
            in += 8;
            out += 8;
        } while (out < stop);
    } else if (distance == 0) {
        std::memset(out, *in, length);
    } else {
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = in[i];
        }
    }
}

// Hands on the bytes decoded since a half last went out, and releases the
// buffer; the result is the sink's first failure, if any. A pause asked for
// with the last block has nothing left to wait for.
inline Status close_history_window(HistoryWindow& window) {
    const uint32_t start = window.pos < history_size ? 0 : history_size;
    if (window.pos != start) {
        write_to_sink(window, window.bytes + start, window.pos - start);
    }
    host_free(window.bytes);
    window.bytes = nullptr;
    return window.status == Status::suspended ? Status::ok : window.status;
}
