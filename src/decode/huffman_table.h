// The three prefix codes of methods 1 to 3 and their decoding structures.
//
// A code of N symbols is given by one length per symbol (0: the symbol does
// not occur, 1 to 16: the length of its code). The codes are canonical:
// shorter codes come first, and within one length the lower symbol gets the
// lower code. A decoding structure is a lookup table indexed by the next
// table_bits bits of bit_window; codes longer than that continue in a small
// binary tree hanging from their table entry, one link per further bit.
//
// Values in a table entry or a link: below N a symbol, N or more a tree node
// whose successors are child_one[node] and child_zero[node].
#pragma once

#include <cstdint>

#include "decode/bit_input.h"

inline constexpr int litlen_symbol_count = 510;      // 0-255 literals, 256-509 matches
inline constexpr int code_length_symbol_count = 19;  // the code that codes the lengths
inline constexpr int distance_symbol_count = 17;
inline constexpr int max_code_length = 16;

inline constexpr int litlen_table_bits = 12;
inline constexpr int small_table_bits = 8;
inline constexpr int litlen_table_entries = 1 << litlen_table_bits;  // 4096
inline constexpr int small_table_entries = 1 << small_table_bits;    // 256

// A complete code of N symbols needs at most N - 1 tree nodes; the nodes of
// the literal/length code are numbered from 510 and so stay below 1019.
inline constexpr int tree_link_count = 2 * litlen_symbol_count - 1;

struct DecodeTables {
    uint16_t litlen_lookup[litlen_table_entries];
    // The code-length code while the literal/length lengths are read, then
    // the distance code of the same block.
    uint16_t small_lookup[small_table_entries];
    uint8_t small_lengths[code_length_symbol_count];
    uint8_t litlen_lengths[litlen_symbol_count];
    // Tree links, shared by the three codes; each build writes only the
    // links of the nodes it creates.
    uint16_t child_one[tree_link_count];
    uint16_t child_zero[tree_link_count];
};

extern DecodeTables decode_tables;

// Builds the lookup table (2^table_bits entries, table_bits 8 or 12) and the
// tree nodes of a code from its symbol_count lengths. Returns only when the
// lengths form a usable code; otherwise ends the run with "Bad Huffman code".
//
// Accepted are complete codes (weights 2^(16 - length) adding up to exactly
// 65,536) and codes without any symbol (every length 0). The latter fill the
// table with symbol 0, which then decodes from no bits at all. Lengths above
// 16, weights that add up to anything else, and short codes that would run
// past table_entries are refused.
//
// With only these codes accepted, every later decoding walk ends: each table
// entry holds a symbol below symbol_count or a node made by this build, and
// the links of a node are zeroed when it is made (0 being a symbol).
void build_decode_table(int symbol_count, const uint8_t* code_lengths, int table_bits,
                        uint16_t* table, int table_entries);

// Decodes the next symbol of a code: looks it up by the top table_bits bits
// of bit_window, follows the tree by the window bits below those for longer
// codes, and only then consumes the code's length. Called with constant
// arguments, so that each use compiles to its own straight-line lookup.
inline unsigned decode_symbol(unsigned symbol_count, int table_bits, const uint16_t* table,
                              const uint8_t* lengths) {
    const unsigned window = bit_input.bit_window;
    unsigned value = table[window >> (16 - table_bits)];
    if (value >= symbol_count) {
        // The first window bit below the table bits steers the first step.
        unsigned mask = 1u << (15 - table_bits);
        do {
            value = (window & mask) != 0 ? decode_tables.child_one[value]
                                         : decode_tables.child_zero[value];
            mask >>= 1;
        } while (value >= symbol_count);
    }
    drop_bits(lengths[value]);
    return value;
}
