#include "decode/huffman_table.h"

#include "front/messages.h"

DecodeTables decode_tables;

namespace {

[[noreturn]] void bad_code() { fatal_error(message::bad_huffman_code); }

void fill_entries(uint16_t* table, unsigned from, unsigned to, unsigned value) {
    for (unsigned i = from; i < to; ++i) {
        table[i] = static_cast<uint16_t>(value);
    }
}

}  // namespace

void build_decode_table(int symbol_count, const uint8_t* code_lengths, int table_bits,
                        uint16_t* table, int table_entries) {
    const auto symbols = static_cast<unsigned>(symbol_count);
    const unsigned table_size = 1u << table_bits;

    // Codes per length.
    unsigned count[max_code_length + 1] = {};
    for (unsigned s = 0; s < symbols; ++s) {
        const unsigned length = code_lengths[s];
        if (length > max_code_length) {
            bad_code();
        }
        ++count[length];
    }

    // The first code of each length, left-aligned in 16 bits. The codes are
    // summed modulo 65,536 as they are handed out, and also in full in
    // total_weight, which no count of symbols can make wrap.
    unsigned start[max_code_length + 2] = {};
    unsigned total_weight = 0;
    for (int length = 1; length <= max_code_length; ++length) {
        const unsigned weight = count[length] << (max_code_length - length);
        start[length + 1] = (start[length] + weight) & 0xFFFFu;
        total_weight += weight;
    }
    // The weights must add up to a multiple of 65,536, that is to 0 in 16 bits.
    if (start[max_code_length + 1] != 0) {
        bad_code();
    }
    // And to exactly 65,536: an over-full code would hand out the same codes
    // twice and write them over one another. A code without any symbol adds
    // up to 0; it describes a code that is never used.
    if (total_weight != 0 && total_weight != 1u << max_code_length) {
        bad_code();
    }
    if (total_weight == 0) {
        fill_entries(table, 0, table_size, 0);
        return;
    }

    // Short codes (up to table_bits) become runs of table entries: scale
    // their starts to table indices. Long codes keep 16-bit starts, whose bits
    // below the table bits steer their path through the tree.
    const int shift = max_code_length - table_bits;
    unsigned weight[max_code_length + 1] = {};
    for (int length = 1; length <= table_bits; ++length) {
        start[length] >>= shift;
        weight[length] = 1u << (table_bits - length);
    }
    for (int length = table_bits + 1; length <= max_code_length; ++length) {
        weight[length] = 1u << (max_code_length - length);
    }

    // The entries that no short code covers are where the trees hang; they
    // are cleared so that a 0 there means "no node yet". When the short codes
    // cover the whole table, start[table_bits + 1] is 65,536, 0 in 16 bits.
    const unsigned tail = start[table_bits + 1] >> shift;
    if (tail != 0) {
        fill_entries(table, tail, table_size, 0);
    }

    unsigned next_node = symbols;
    const unsigned test_mask = 1u << (15 - table_bits);
    for (unsigned s = 0; s < symbols; ++s) {
        const int length = code_lengths[s];
        if (length == 0) {
            continue;
        }
        unsigned code = start[length];
        const unsigned next = code + weight[length];
        if (length <= table_bits) {
            if (next > static_cast<unsigned>(table_entries)) {
                bad_code();
            }
            fill_entries(table, code, next, s);
        } else {
            // One tree level per bit beyond the table bits. A complete code is
            // prefix-free, so a slot on the way holds either 0 (cleared above,
            // or a link zeroed when its node was made) or a node of this build.
            uint16_t* slot = &table[code >> shift];
            for (int level = table_bits; level < length; ++level) {
                if (*slot == 0) {
                    decode_tables.child_zero[next_node] = 0;
                    decode_tables.child_one[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node);
                    ++next_node;
                }
                const unsigned node = *slot;
                slot = (code & test_mask) != 0 ? &decode_tables.child_one[node]
                                               : &decode_tables.child_zero[node];
                code = (code << 1) & 0xFFFFu;
            }
            *slot = static_cast<uint16_t>(s);
        }
        start[length] = next;
    }
}
