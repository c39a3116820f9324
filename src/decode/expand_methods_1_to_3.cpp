// Methods 1, 2 and 3: one format, one decoder.
//
// The entry's data is a sequence of blocks, each a block header (see
// code_lengths.h) followed by block-size literal/length symbols; every match
// symbol is followed by its distance. A new entry always starts with a block
// header. Decoding stops as soon as the entry's original size is reached,
// whether or not the current block has run out.
#include <cstdint>

#include "archive/header_reader.h"
#include "decode/bit_input.h"
#include "decode/code_lengths.h"
#include "decode/decoders.h"
#include "decode/history_window.h"
#include "decode/huffman_table.h"
#include "front/messages.h"

uint16_t block_remaining = 0;

namespace {

void read_block_header() {
    block_remaining = take_bits(16);
    read_small_lengths(code_length_symbol_count, 5, 3);
    read_litlen_lengths();
    read_small_lengths(distance_symbol_count, 5, -1);
}

// A match reaching 26,624 or more bytes back refers to history the window
// does not hold. As before the entry's first byte, that history reads as
// zeros; the entry's CRC tells whether the data was damaged, and the entries
// after it stay readable.
void put_zeros(unsigned char* window, int& window_pos, int length) {
    for (int i = 0; i < length; ++i) {
        put_window_byte(window, window_pos, 0);
    }
}

}  // namespace

void start_block_decoding() {
    block_remaining = 0;
    start_bit_input();
}

unsigned decode_litlen() {
    if (block_remaining == 0) {
        read_block_header();
    }
    // In 16 bits: a stored block size of 0 goes to 65,535 here and so gives
    // a block of 65,536 symbols.
    --block_remaining;
    return decode_symbol(litlen_symbol_count, litlen_table_bits, decode_tables.litlen_lookup,
                         decode_tables.litlen_lengths);
}

unsigned decode_distance() {
    const unsigned c = decode_symbol(distance_symbol_count, small_table_bits,
                                     decode_tables.small_lookup, decode_tables.small_lengths);
    if (c == 0) {
        return 0;
    }
    const int extra_bits = static_cast<int>(c) - 1;
    return (1u << extra_bits) + take_bits(extra_bits);
}

void expand_methods_1_to_3() {
    unsigned char* window = obtain_history_window();
    tick_progress();
    start_block_decoding();

    // 64 bits, so that a last match running past an original size near 2^32
    // cannot overflow the count.
    const int64_t original_size = header.original_size;
    int64_t produced = 0;
    int window_pos = 0;
    // The size is tested only between symbols: a match is always stored whole,
    // and all its bytes are handed on even when it runs past the size.
    while (produced < original_size) {
        const unsigned symbol = decode_litlen();
        if (symbol <= 255) {
            put_window_byte(window, window_pos, static_cast<unsigned char>(symbol));
            ++produced;
            continue;
        }
        const int length = static_cast<int>(symbol) - 253;
        produced += length;
        const unsigned distance = decode_distance();
        if (distance >= static_cast<unsigned>(history_size)) {
            put_zeros(window, window_pos, length);
        } else {
            copy_match(window, window_pos, static_cast<int>(distance), length);
        }
    }
    flush_history_window(window, window_pos);
    release_history_window(window);
}
