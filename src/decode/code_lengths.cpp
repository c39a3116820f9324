#include "decode/code_lengths.h"

#include "decode/bit_input.h"
#include "decode/huffman_table.h"
#include "front/messages.h"

namespace {

// Stores the length of symbol index. A length for a symbol beyond the code's
// last one can only stand for "absent"; anything else is a damaged header.
void set_length(uint8_t* lengths, int symbol_count, int index, unsigned length) {
    if (index < symbol_count) {
        lengths[index] = static_cast<uint8_t>(length);
    } else if (length != 0) {
        fatal_error(message::bad_huffman_code);
    }
}

// Gives count symbols from index on the length 0; those beyond the code's last
// symbol are absent anyway. Returns the index after the run.
int set_zero_run(uint8_t* lengths, int symbol_count, int index, int count) {
    const int end = index + count;
    for (int i = index; i < end && i < symbol_count; ++i) {
        lengths[i] = 0;
    }
    return end;
}

// The one-symbol form: every lookup yields the symbol, and its length of 0
// makes it consume no bits.
void set_single_symbol(uint8_t* lengths, int symbol_count, uint16_t* table, int table_entries,
                       unsigned symbol) {
    if (symbol >= static_cast<unsigned>(symbol_count)) {
        fatal_error(message::bad_huffman_code);
    }
    for (int i = 0; i < symbol_count; ++i) {
        lengths[i] = 0;
    }
    for (int i = 0; i < table_entries; ++i) {
        table[i] = static_cast<uint16_t>(symbol);
    }
}

// One length field of a small code: 0 to 6 in three bits; 7 and more as 111,
// a 1 bit for each step above 7 and a terminating 0 bit. Only the 13 window
// bits after the first three are looked at, so the result is at most 20; for
// 20 the terminating bit lies beyond the window and is consumed unseen.
unsigned read_length_field() {
    const unsigned window = bit_input.bit_window;
    unsigned length = window >> 13;
    if (length == 7) {
        for (unsigned mask = 1u << 12; mask != 0 && (window & mask) != 0; mask >>= 1) {
            ++length;
        }
        drop_bits(static_cast<int>(length) - 3);
    } else {
        drop_bits(3);
    }
    return length;
}

}  // namespace

void read_small_lengths(int symbol_count, int count_bits, int run_index) {
    uint8_t* lengths = decode_tables.small_lengths;
    const int count = take_bits(count_bits);
    if (count == 0) {
        set_single_symbol(lengths, symbol_count, decode_tables.small_lookup, small_table_entries,
                          take_bits(count_bits));
        return;
    }
    // count bounds the symbol index, not the number of fields: the zero run
    // moves the index on without a field.
    int i = 0;
    while (i < count) {
        set_length(lengths, symbol_count, i, read_length_field());
        ++i;
        // The zero run follows the third field even when it is the last one.
        if (i == run_index) {
            i = set_zero_run(lengths, symbol_count, i, take_bits(2));
        }
    }
    set_zero_run(lengths, symbol_count, i, symbol_count - i);
    build_decode_table(symbol_count, lengths, small_table_bits, decode_tables.small_lookup,
                       small_table_entries);
}

void read_litlen_lengths() {
    uint8_t* lengths = decode_tables.litlen_lengths;
    const int count = take_bits(9);
    if (count == 0) {
        set_single_symbol(lengths, litlen_symbol_count, decode_tables.litlen_lookup,
                          litlen_table_entries, take_bits(9));
        return;
    }
    int i = 0;
    while (i < count) {
        const unsigned c = decode_symbol(code_length_symbol_count, small_table_bits,
                                         decode_tables.small_lookup, decode_tables.small_lengths);
        if (c == 0) {
            i = set_zero_run(lengths, litlen_symbol_count, i, 1);
        } else if (c == 1) {
            i = set_zero_run(lengths, litlen_symbol_count, i, take_bits(4) + 3);
        } else if (c == 2) {
            i = set_zero_run(lengths, litlen_symbol_count, i, take_bits(9) + 20);
        } else {
            set_length(lengths, litlen_symbol_count, i, c - 2);
            ++i;
        }
    }
    set_zero_run(lengths, litlen_symbol_count, i, litlen_symbol_count - i);
    build_decode_table(litlen_symbol_count, lengths, litlen_table_bits, decode_tables.litlen_lookup,
                       litlen_table_entries);
}
