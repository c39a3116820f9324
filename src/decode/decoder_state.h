// The working state of one entry's decoding: everything a decoder changes
// while it runs, in one record that the caller hands it, so that a decoding
// paused at a block's hand-over goes on from it. Nothing in it needs to be
// set up between entries: each decoder starts every part it uses.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/history_window.h"
#include "decode/prefix_table.h"

struct DecoderState {
    BitReader input;
    HistoryWindow window;
    // The entry being decoded: its method, where its data begins in the
    // archive, and its decoded size.
    int method = 0;
    int64_t data_start = 0;
    uint64_t original_size = 0;
    // Methods 1 to 4: bytes decoded so far, the last match whole.
    uint64_t produced = 0;
    // Method 4: the bits its 16-bit buffer holds (see expand_method_4.cpp).
    unsigned lookahead = 0;
    // Method 0: bytes still to copy, and the size of the next block.
    uint32_t stored_left = 0;
    uint32_t stored_block = 0;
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
