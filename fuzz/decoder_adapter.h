// The tool's decoders and code tables as the fuzz targets reach them. When
// their interface changes, this file follows and the targets stay as they are.
#pragma once

#include <cstdint>

#include "archive/header_reader.h"
#include "decode/bit_input.h"
#include "decode/decoders.h"
#include "decode/huffman_table.h"

// Decodes the current entry (header, run.archive and run.output set up) with
// the decoder of method 1 to 4.
inline void run_entry_decoder(int method) {
    if (method == 4) {
        expand_method_4();
    } else {
        expand_methods_1_to_3();
    }
}

// Builds a code of symbol_count symbols with a lookup of table_bits (8 or 12)
// bits into the tool's tables, as a block header does; ends the run with
// "Bad Huffman code" when the lengths are refused.
inline void build_code(int symbol_count, const std::uint8_t* lengths, int table_bits) {
    std::uint16_t* table = table_bits == litlen_table_bits ? decode_tables.litlen_lookup
                                                           : decode_tables.small_lookup;
    build_decode_table(symbol_count, lengths, table_bits, table, 1 << table_bits);
}

// Decodes one symbol of the code built last, with `window` as the next 16
// bits of the stream and zero bits after them. Returns the symbol; `after` is
// the 16-bit window left behind, which shows how many bits were consumed.
inline unsigned decode_with_code(int symbol_count, const std::uint8_t* lengths, int table_bits,
                                 std::uint16_t window, std::uint16_t& after) {
    const std::uint16_t* table = table_bits == litlen_table_bits ? decode_tables.litlen_lookup
                                                                 : decode_tables.small_lookup;
    header.compressed_size = 0;  // nothing more to take: zero bits follow
    bit_input.bit_window = window;
    bit_input.pending_byte = 0;
    bit_input.pending_bits = 0;
    const unsigned symbol =
        decode_symbol(static_cast<unsigned>(symbol_count), table_bits, table, lengths);
    after = bit_input.bit_window;
    return symbol;
}
