// The bit reader of every compressed method.
//
// It turns the entry's compressed bytes into a stream of bits, most
// significant bit of each byte first, and always keeps the next 16 bits in
// bit_window so that a decoder can look ahead before it decides how many
// bits to consume. It takes at most header.compressed_size bytes from
// run.archive, and exactly as many as the bits consumed require:
//
//   after c bits consumed since start_bit_input, ceil((c + 16) / 8) bytes
//   have entered the reader, and pending_bits = 8 * entered - (c + 16).
//
// A byte "enters" by being taken from the archive while compressed_size is
// not 0 (compressed_size then drops by one), or as a 0 byte once it is 0.
// When the archive file ends early, the bytes still owed enter as 0xFF.
// The reader never reads ahead of this rule, so that the archive stands
// where the next header begins whenever the entry's data has been used up.
#pragma once

#include <cstdint>

#include "archive/header_reader.h"
#include "front/run_state.h"
#include "host/host.h"

struct BitInput {
    // The next 16 bits of the stream; bit 15 is the next one to be consumed.
    uint16_t bit_window = 0;
    // The byte that entered last. Its low pending_bits bits are not yet in
    // bit_window; its upper bits are (in the low bits of the window).
    uint8_t pending_byte = 0;
    int16_t pending_bits = 0;  // 0 to 8
};

extern BitInput bit_input;

// Clears the reader and fills bit_window with the entry's first two bytes.
void start_bit_input();

// The byte that enters the reader next (see the rule above).
inline uint8_t next_input_byte() {
    if (header.compressed_size == 0) {
        return 0;
    }
    --header.compressed_size;
    // host_get_byte gives -1 at the end of the file; its low 8 bits, 0xFF,
    // enter instead.
    return static_cast<uint8_t>(host_get_byte(run.archive));
}

// Consumes count bits (0 to 17) and refills bit_window behind them.
//
// The window is shifted in 32 bits and cut to 16 at the end: bits moved past
// bit 15 are lost either way, and ORs never carry from high bits to low ones,
// so cutting once gives the same window as cutting after every step.
inline void drop_bits(int count) {
    uint32_t window = static_cast<uint32_t>(bit_input.bit_window) << count;
    int needed = count;
    while (needed > bit_input.pending_bits) {
        needed -= bit_input.pending_bits;
        // The rest of the pending byte goes directly below the bits already in
        // the window; its upper bits land on themselves.
        window |= static_cast<uint32_t>(bit_input.pending_byte) << needed;
        bit_input.pending_byte = next_input_byte();
        bit_input.pending_bits = 8;
    }
    bit_input.pending_bits = static_cast<int16_t>(bit_input.pending_bits - needed);
    window |= static_cast<uint32_t>(bit_input.pending_byte) >> bit_input.pending_bits;
    bit_input.bit_window = static_cast<uint16_t>(window);
}

// The next count bits (0 to 16) as an unsigned number, most significant bit
// first; then consumes them. take_bits(0) is 0 and consumes nothing.
inline uint16_t take_bits(int count) {
    // Promoted to int, a shift by 16 gives 0 as wanted for count 0.
    const auto value = static_cast<uint16_t>(bit_input.bit_window >> (16 - count));
    drop_bits(count);
    return value;
}
