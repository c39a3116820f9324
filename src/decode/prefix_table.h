// Decoding tables of the canonical prefix codes of methods 1 to 3.
//
// A code of N symbols is given by one length per symbol (0: the symbol does
// not occur, 1 to 16: the length of its code). Shorter codes come first, and
// within one length the lower symbol gets the lower code.
//
// A table is indexed by the next table_bits bits of the stream. Each entry
// is ready to use: what the symbol stands for (a literal, a match length, a
// distance base and its extra-bit count) and how many bits its code takes.
// Codes longer than table_bits go through a subtable: the main entry names
// where it lies and how many further bits index it, and the subtable's
// entries carry the full code length.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "decode/bit_reader.h"

// Entry layout: bits 0-4 the code length (for a subtable link, the bits that
// index the subtable), bits 8-12 the extra bits of a distance, bit 14 a
// literal, bit 15 a subtable link, bits 16-31 the value: the literal byte,
// the match length, the distance base, the code-length symbol, or the
// subtable's first index.
inline constexpr uint32_t entry_literal = 1u << 14;
inline constexpr uint32_t entry_subtable = 1u << 15;

inline unsigned entry_length(uint32_t entry) { return entry & 0x1F; }
inline unsigned entry_extra_bits(uint32_t entry) { return (entry >> 8) & 0x1F; }
inline unsigned entry_value(uint32_t entry) { return entry >> 16; }

inline constexpr int litlen_symbol_count = 510;      // 0-255 literals, 256-509 matches
inline constexpr int code_length_symbol_count = 19;  // the code that codes the lengths
inline constexpr int distance_symbol_count = 17;
inline constexpr int max_code_length = 16;

inline constexpr int litlen_table_bits = 11;
inline constexpr int small_table_bits = 8;

// Room for the subtables: a subtable of 2^s entries belongs to a complete
// subtree and so holds at least s + 1 codes. With at most 5 further bits,
// 510 codes need at most 85 subtables of 32 entries; with at most 8, 19 codes
// at most two of 256.
inline constexpr int litlen_table_size = (1 << litlen_table_bits) + 85 * 32;
inline constexpr int small_table_size = (1 << small_table_bits) + 2 * 256;
static_assert(max_code_length - litlen_table_bits <= 5 && max_code_length - small_table_bits <= 8,
              "the subtable room above assumes at most 5 and 8 further bits");
static_assert(max_code_length < 32, "an entry keeps a code length in 5 bits");

// The most extra bits a distance takes (symbol 16: 2^15 plus 15 bits).
inline constexpr unsigned max_distance_extra_bits = distance_symbol_count - 2;

// What each symbol of a code stands for, without its code length.
struct SymbolMeanings {
    const uint32_t* entries;
    int symbol_count;
};
extern const SymbolMeanings litlen_meanings;
extern const SymbolMeanings distance_meanings;
extern const SymbolMeanings code_length_meanings;

// The symbols of a code that have a length, in increasing order, and how
// many symbols have each length: what a table is built from. A reader of
// code lengths takes this census on the way (add_symbol_length), so that the
// table need not look at every symbol again.
struct CodeCensus {
    // count[l] for lengths 0 to 16; count[max_code_length + 1] gathers the
    // lengths that are too long.
    unsigned count[max_code_length + 2] = {};
    unsigned coded = 0;  // entries of symbols in use
    uint16_t symbols[litlen_symbol_count];
};

// Counts symbol's length; symbols must come in increasing order. Without a
// test on the length: a symbol of length 0 is written past the coded ones
// and overwritten by the next.
inline void add_symbol_length(CodeCensus& census, unsigned symbol, unsigned length) {
    census.symbols[census.coded] = static_cast<uint16_t>(symbol);
    census.coded += length != 0 ? 1u : 0u;
    ++census.count[length < max_code_length + 1 ? length : max_code_length + 1];
}

// Builds the table of a code from its lengths. Returns bad_huffman_code when
// they form no usable code (the table is then left partly built).
//
// Accepted are complete codes (weights 2^(16 - length) adding up to exactly
// 65,536) and codes without any symbol (every length 0), which decode symbol
// 0 from no bits. Lengths above 16 and weights that add up to anything else
// are refused.
Status build_prefix_table(const SymbolMeanings& meanings, const uint8_t* code_lengths,
                          int table_bits, uint32_t* table);

// The same from the census of the lengths, taken with add_symbol_length
// for every symbol given a length (symbols not counted have length 0).
Status build_prefix_table_from_census(const SymbolMeanings& meanings, const uint8_t* code_lengths,
                                      const CodeCensus& census, int table_bits, uint32_t* table);

// A code that has one symbol: every lookup gives it, from no bits.
void build_single_symbol_table(const SymbolMeanings& meanings, unsigned symbol, int table_bits,
                               uint32_t* table);

// The entry for the next code of the stream, from bits whose top 16 are
// valid; nothing is consumed.
inline uint32_t look_up_entry(const uint32_t* table, int table_bits, uint64_t bits) {
    uint32_t entry = table[bits >> (64 - table_bits)];
    if ((entry & entry_subtable) != 0) {
        const unsigned index_bits = entry_length(entry);
        entry = table[entry_value(entry) + ((bits << table_bits) >> (64 - index_bits))];
    }
    return entry;
}

// Decodes the next code through the table and consumes its bits.
inline uint32_t decode_entry(BitReader& reader, const uint32_t* table, int table_bits) {
    if (reader.count < max_code_length) {
        refill_bits(reader);
    }
    const uint32_t entry = look_up_entry(table, table_bits, reader.bits);
    consume_bits(reader, entry_length(entry));
    return entry;
}
