#include "decode/prefix_table.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace {

constexpr std::array<uint32_t, litlen_symbol_count> litlen_entries = [] {
    std::array<uint32_t, litlen_symbol_count> entries{};
    for (uint32_t s = 0; s < 256; ++s) {
        entries[s] = s << 16 | entry_literal;
    }
    // Symbol s from 256 on is a match of s - 253 bytes.
    for (uint32_t s = 256; s < litlen_symbol_count; ++s) {
        entries[s] = (s - 253) << 16;
    }
    return entries;
}();

constexpr std::array<uint32_t, distance_symbol_count> distance_entries = [] {
    // Symbol 0 is distance 0; symbol c, 2^(c-1) plus c - 1 extra bits.
    std::array<uint32_t, distance_symbol_count> entries{};
    for (uint32_t c = 1; c < distance_symbol_count; ++c) {
        entries[c] = (1u << (c - 1)) << 16 | (c - 1) << 8;
    }
    return entries;
}();

constexpr std::array<uint32_t, code_length_symbol_count> code_length_entries = [] {
    std::array<uint32_t, code_length_symbol_count> entries{};
    for (uint32_t s = 0; s < code_length_symbol_count; ++s) {
        entries[s] = s << 16;
    }
    return entries;
}();

// Sets count entries (a power of two) to entry; by 16-byte stores of four
// entries when there are that many, up to four stores a step.
inline void fill_entries(uint32_t* at, unsigned count, uint32_t entry) {
    if (count >= 4) {
        const uint32_t four[4] = {entry, entry, entry, entry};
        if (count == 4) {
            std::memcpy(at, four, sizeof four);
            return;
        }
        if (count == 8) {
            std::memcpy(at, four, sizeof four);
            std::memcpy(at + 4, four, sizeof four);
            return;
        }
        for (unsigned i = 0; i < count; i += 16) {
            std::memcpy(at + i, four, sizeof four);
            std::memcpy(at + i + 4, four, sizeof four);
            std::memcpy(at + i + 8, four, sizeof four);
            std::memcpy(at + i + 12, four, sizeof four);
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        at[i] = entry;
    }
}

// Calls visit(s) for every symbol s of a code of `symbols` symbols, except
// in groups of eight whose lengths are all 0 (absent symbols, common in
// large codes), which are passed over whole.
template <typename Visit>
inline void visit_all_but_absent_groups(const uint8_t* code_lengths, unsigned symbols, Visit visit) {
    for (unsigned group = 0; group < symbols; group += 8) {
        const unsigned group_end = std::min(group + 8, symbols);
        uint64_t eight = 0;
        if (group_end - group == 8) {
            std::memcpy(&eight, code_lengths + group, sizeof eight);
            if (eight == 0) {
                continue;
            }
        }
        for (unsigned s = group; s < group_end; ++s) {
            visit(s);
        }
    }
}

}  // namespace

const SymbolMeanings litlen_meanings{litlen_entries.data(), litlen_symbol_count};
const SymbolMeanings distance_meanings{distance_entries.data(), distance_symbol_count};
const SymbolMeanings code_length_meanings{code_length_entries.data(), code_length_symbol_count};

void build_single_symbol_table(const SymbolMeanings& meanings, unsigned symbol, int table_bits,
                               uint32_t* table) {
    fill_entries(table, 1u << table_bits, meanings.entries[symbol]);
}

Status build_prefix_table(const SymbolMeanings& meanings, const uint8_t* code_lengths,
                          int table_bits, uint32_t* table) {
    // Absent symbols need not be counted (count[0] is not used).
    CodeCensus census;
    visit_all_but_absent_groups(code_lengths, static_cast<unsigned>(meanings.symbol_count),
                                [&](unsigned s) { add_symbol_length(census, s, code_lengths[s]); });
    return build_prefix_table_from_census(meanings, code_lengths, census, table_bits, table);
}

Status build_prefix_table_from_census(const SymbolMeanings& meanings, const uint8_t* code_lengths,
                                      const CodeCensus& census, int table_bits, uint32_t* table) {
    assert(table_bits == litlen_table_bits || table_bits == small_table_bits);
    const unsigned* count = census.count;
    if (count[max_code_length + 1] != 0) {
        return Status::bad_huffman_code;
    }
    // Each code of length l takes 2^(16 - l) of the 65,536 16-bit patterns.
    // An over-full code would hand out the same codes twice, an incomplete
    // one would leave bit patterns without a symbol.
    unsigned total_weight = 0;
    for (int length = 1; length <= max_code_length; ++length) {
        total_weight += count[length] << (max_code_length - length);
    }
    if (total_weight == 0) {
        build_single_symbol_table(meanings, 0, table_bits, table);
        return Status::ok;
    }
    if (total_weight != 1u << max_code_length) {
        return Status::bad_huffman_code;
    }

    // The symbols in the order of their codes: by length, then by number.
    uint16_t sorted[litlen_symbol_count];
    unsigned offset[max_code_length + 1];
    offset[1] = 0;
    for (int length = 1; length < max_code_length; ++length) {
        offset[length + 1] = offset[length] + count[length];
    }
    const unsigned coded = census.coded;
    for (unsigned k = 0; k < coded; ++k) {
        const unsigned s = census.symbols[k];
        sorted[offset[code_lengths[s]]++] = static_cast<uint16_t>(s);
    }

    // Codes are handed out left-aligned in 16 bits: each is the one before
    // plus 2^(16 - length) of the one before. The short ones cover runs of
    // the main table, one after the other, of the same size for one length.
    unsigned i = 0;
    uint32_t* run = table;
    for (int length = 1; length <= table_bits; ++length) {
        const unsigned run_size = 1u << (table_bits - length);
        for (const unsigned end = i + count[length]; i < end; ++i) {
            fill_entries(run, run_size, meanings.entries[sorted[i]] | static_cast<uint32_t>(length));
            run += run_size;
        }
    }
    const int index_shift = max_code_length - table_bits;
    auto code = static_cast<unsigned>(run - table) << index_shift;

    // The long codes, one table prefix at a time. Codes under one prefix
    // follow one another, and the last of them is the longest: it sets the
    // size of their subtable.
    const unsigned capacity = table_bits == litlen_table_bits ? litlen_table_size : small_table_size;
    unsigned next_subtable = 1u << table_bits;
    while (i < coded) {
        const unsigned prefix = code >> index_shift;
        unsigned end = i;
        int longest = 0;
        for (unsigned probe = code; end < coded && probe >> index_shift == prefix; ++end) {
            longest = code_lengths[sorted[end]];
            probe += 1u << (max_code_length - longest);
        }
        const int index_bits = longest - table_bits;
        // A complete code always fits (see the sizes in the header).
        if (next_subtable + (1u << index_bits) > capacity) {
            return Status::bad_huffman_code;
        }
        table[prefix] = next_subtable << 16 | entry_subtable | static_cast<uint32_t>(index_bits);
        for (; i < end; ++i) {
            const unsigned symbol = sorted[i];
            const int length = code_lengths[symbol];
            const unsigned low = (code >> (max_code_length - longest)) & ((1u << index_bits) - 1);
            fill_entries(table + next_subtable + low, 1u << (longest - length),
                         meanings.entries[symbol] | static_cast<uint32_t>(length));
            code += 1u << (max_code_length - length);
        }
        next_subtable += 1u << index_bits;
    }
    return Status::ok;
}
