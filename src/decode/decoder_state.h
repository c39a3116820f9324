// The working state of one entry's decoding: everything a decoder of
// methods 1 to 4 changes while it runs, in one record that the caller hands
// it. Nothing in it needs to be set up between entries: each decoder starts
// every part it uses.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/history_window.h"
#include "decode/prefix_table.h"

struct DecoderState {
    BitReader input;
    HistoryWindow window;
    // Methods 1 to 3: literal/length symbols still to come in the current
    // block; 0 when a block header is due.
    uint32_t block_remaining = 0;
    uint32_t litlen_table[litlen_table_size];
    uint32_t distance_table[small_table_size];
    uint32_t code_length_table[small_table_size];
    // Code lengths of the block header being read.
    uint8_t litlen_lengths[litlen_symbol_count];
    uint8_t small_lengths[code_length_symbol_count];
};
