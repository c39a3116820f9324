#include "decode/code_lengths.h"

namespace {

// Stores the length of symbol index and counts it. A length for a symbol
// beyond the code's last one can only stand for "absent"; anything else is a
// damaged header.
Status set_length(uint8_t* lengths, CodeCensus& census, int symbol_count, int index, unsigned length) {
    if (index < symbol_count) {
        lengths[index] = static_cast<uint8_t>(length);
        add_symbol_length(census, static_cast<unsigned>(index), length);
    } else if (length != 0) {
        return Status::bad_huffman_code;
    }
    return Status::ok;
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

// The one-symbol form, whose symbol must exist.
Status read_single_symbol(BitReader& input, const SymbolMeanings& meanings, unsigned symbol_bits,
                          int table_bits, uint32_t* table) {
    const unsigned symbol = take_bits(input, symbol_bits);
    if (symbol >= static_cast<unsigned>(meanings.symbol_count)) {
        return Status::bad_huffman_code;
    }
    build_single_symbol_table(meanings, symbol, table_bits, table);
    return Status::ok;
}

// One length field of a small code: 0 to 6 in three bits; 7 and more as 111,
// a 1 bit for each step above 7 and a terminating 0 bit. Only the 13 bits
// after the first three are looked at, so the result is at most 20; for 20
// the terminating bit lies beyond them and is consumed unseen.
unsigned read_length_field(BitReader& input) {
    if (input.count < 16) {
        refill_bits(input);
    }
    const unsigned window = peek_16_bits(input);
    unsigned length = window >> 13;
    if (length == 7) {
        for (unsigned mask = 1u << 12; mask != 0 && (window & mask) != 0; mask >>= 1) {
            ++length;
        }
        drop_bits(input, length - 3);
    } else {
        drop_bits(input, 3);
    }
    return length;
}

}  // namespace

Status read_small_code(DecoderState& state, const SymbolMeanings& meanings, int run_index,
                       uint32_t* table) {
    BitReader& input = state.input;
    uint8_t* lengths = state.small_lengths;
    CodeCensus census;
    const int symbol_count = meanings.symbol_count;
    const int count = static_cast<int>(take_bits(input, 5));
    if (count == 0) {
        return read_single_symbol(input, meanings, 5, small_table_bits, table);
    }
    // count bounds the symbol index, not the number of fields: the zero run
    // moves the index on without a field.
    int i = 0;
    while (i < count) {
        if (set_length(lengths, census, symbol_count, i, read_length_field(input)) != Status::ok) {
            return Status::bad_huffman_code;
        }
        ++i;
        // The zero run follows the third field even when it is the last one.
        if (i == run_index) {
            i = set_zero_run(lengths, symbol_count, i, static_cast<int>(take_bits(input, 2)));
        }
    }
    set_zero_run(lengths, symbol_count, i, symbol_count - i);
    return build_prefix_table_from_census(meanings, lengths, census, small_table_bits, table);
}

Status read_litlen_code(DecoderState& state) {
    BitReader& input = state.input;
    uint8_t* lengths = state.litlen_lengths;
    CodeCensus census;
    const int count = static_cast<int>(take_bits(input, 9));
    if (count == 0) {
        return read_single_symbol(input, litlen_meanings, 9, litlen_table_bits, state.litlen_table);
    }
    int i = 0;
    while (i < count) {
        const unsigned c = entry_value(
            decode_entry(input, state.code_length_table, small_table_bits));
        if (c == 0) {
            i = set_zero_run(lengths, litlen_symbol_count, i, 1);
        } else if (c == 1) {
            i = set_zero_run(lengths, litlen_symbol_count, i, static_cast<int>(take_bits(input, 4)) + 3);
        } else if (c == 2) {
            i = set_zero_run(lengths, litlen_symbol_count, i, static_cast<int>(take_bits(input, 9)) + 20);
        } else {
            if (set_length(lengths, census, litlen_symbol_count, i, c - 2) != Status::ok) {
                return Status::bad_huffman_code;
            }
            ++i;
        }
    }
    set_zero_run(lengths, litlen_symbol_count, i, litlen_symbol_count - i);
    return build_prefix_table_from_census(litlen_meanings, lengths, census, litlen_table_bits,
                                          state.litlen_table);
}

Status read_block_header(DecoderState& state) {
    state.block_remaining = take_bits(state.input, 16);
    // A stored size of 0 stands for 65,536 symbols.
    if (state.block_remaining == 0) {
        state.block_remaining = 65536;
    }
    if (const Status code_lengths = read_small_code(state, code_length_meanings, 3, state.code_length_table);
        code_lengths != Status::ok) {
        return code_lengths;
    }
    if (const Status litlen = read_litlen_code(state); litlen != Status::ok) {
        return litlen;
    }
    return read_small_code(state, distance_meanings, -1, state.distance_table);
}
