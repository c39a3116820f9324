#include "decode/prefix_table.h"

#include <algorithm>
#include <array>

#include "front/messages.h"

namespace {

[[noreturn]] void bad_code() { fatal_error(message::bad_huffman_code); }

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

void fill_entries(uint32_t* table, unsigned from, unsigned count, uint32_t entry) {
    for (unsigned i = from; i < from + count; ++i) {
        table[i] = entry;
    }
}

}  // namespace

const SymbolMeanings litlen_meanings{litlen_entries.data(), litlen_symbol_count};
const SymbolMeanings distance_meanings{distance_entries.data(), distance_symbol_count};
const SymbolMeanings code_length_meanings{code_length_entries.data(), code_length_symbol_count};

void build_single_symbol_table(const SymbolMeanings& meanings, unsigned symbol, int table_bits,
                               uint32_t* table) {
    fill_entries(table, 0, 1u << table_bits, meanings.entries[symbol]);
}

void build_prefix_table(const SymbolMeanings& meanings, const uint8_t* code_lengths,
                        int table_bits, uint32_t* table) {
    const auto symbols = static_cast<unsigned>(meanings.symbol_count);
    const unsigned table_entries = 1u << table_bits;

    unsigned count[max_code_length + 1] = {};
    unsigned total_weight = 0;
    for (unsigned s = 0; s < symbols; ++s) {
        const unsigned length = code_lengths[s];
        if (length > max_code_length) {
            bad_code();
        }
        if (length != 0) {
            ++count[length];
            total_weight += 1u << (max_code_length - length);
        }
    }
    // An over-full code would hand out the same codes twice, an incomplete
    // one would leave bit patterns without a symbol.
    if (total_weight == 0) {
        build_single_symbol_table(meanings, 0, table_bits, table);
        return;
    }
    if (total_weight != 1u << max_code_length) {
        bad_code();
    }

    // The first code of each length, right-aligned.
    unsigned next_code[max_code_length + 1] = {};
    unsigned code = 0;
    for (int length = 1; length <= max_code_length; ++length) {
        code = (code + count[length - 1]) << 1;
        next_code[length] = code;
    }

    // The longest code under each table prefix sets its subtable's size.
    uint8_t longest[1u << litlen_table_bits] = {};
    unsigned probe[max_code_length + 1];
    std::copy(std::begin(next_code), std::end(next_code), std::begin(probe));
    for (unsigned s = 0; s < symbols; ++s) {
        const int length = code_lengths[s];
        if (length > table_bits) {
            const unsigned prefix = probe[length]++ >> (length - table_bits);
            if (longest[prefix] < length) {
                longest[prefix] = static_cast<uint8_t>(length);
            }
        }
    }
    const unsigned capacity = table_bits == litlen_table_bits ? litlen_table_size : small_table_size;
    unsigned next_subtable = table_entries;
    for (unsigned prefix = 0; prefix < table_entries; ++prefix) {
        if (longest[prefix] != 0) {
            const unsigned index_bits = longest[prefix] - static_cast<unsigned>(table_bits);
            // A complete code always fits (see the sizes in the header).
            if (next_subtable + (1u << index_bits) > capacity) {
                bad_code();
            }
            table[prefix] = next_subtable << 16 | entry_subtable | index_bits;
            next_subtable += 1u << index_bits;
        }
    }

    for (unsigned s = 0; s < symbols; ++s) {
        const int length = code_lengths[s];
        if (length == 0) {
            continue;
        }
        const uint32_t entry = meanings.entries[s] | static_cast<uint32_t>(length);
        const unsigned symbol_code = next_code[length]++;
        if (length <= table_bits) {
            const int spare = table_bits - length;
            fill_entries(table, symbol_code << spare, 1u << spare, entry);
        } else {
            const int below = length - table_bits;
            const uint32_t link = table[symbol_code >> below];
            const int spare = static_cast<int>(entry_length(link)) - below;
            const unsigned low = symbol_code & ((1u << below) - 1);
            fill_entries(table, entry_value(link) + (low << spare), 1u << spare, entry);
        }
    }
}
