/*
 * Holds the shared bit reader and primes it for an entry.
 */
#include "decode/bit_input.h"

BitInput bit_input;

void start_bit_input() {
    bit_input.bit_window = 0;
    bit_input.pending_byte = 0;
    bit_input.pending_bits = 0;
    // With nothing pending, this enters exactly two bytes.
    drop_bits(16);
}
