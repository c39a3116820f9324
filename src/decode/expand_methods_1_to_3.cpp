// Methods 1, 2 and 3: one format, one decoder.
//
// The entry's data is a sequence of blocks, each a block header (see
// code_lengths.h) followed by block-size literal/length symbols; every match
// symbol is followed by its distance. A new entry always starts with a block
// header. Decoding stops as soon as the entry's original size is reached,
// whether or not the current block has run out: the size is tested only
// between symbols, and a match is always stored whole, so the last one may
// carry the output past the size.
//
// The main loop decodes symbol after symbol, several literals from one
// refill, without a test per byte as long as its margins hold: 16 bytes of
// input at hand (two word refills), room for a whole match in the half of
// the window being written, output still wanted, and symbols left in the
// block. Everything else (a block header, the end of a half, the input's
// end, the last symbol) goes one symbol at a time through the careful path.
#include <cstdint>

#include "archive/header_reader.h"
#include "decode/code_lengths.h"
#include "decode/decoders.h"
#include "front/messages.h"
#include "front/run_state.h"

namespace {

// A distance from its code's table entry: consumes the code and its extra
// bits, which the reader holds.
inline uint32_t distance_from(BitReader& input, uint32_t entry) {
    const unsigned length = entry_length(entry);
    const unsigned extra = entry_extra_bits(entry);
    // Two shifts, so that no extra bits give 0 without a shift by 64.
    const auto extra_value = static_cast<uint32_t>(((input.bits << length) >> 1) >> (63 - extra));
    consume_bits(input, length + extra);
    return entry_value(entry) + extra_value;
}

// Decodes while every margin holds; returns the bytes produced, at most
// wanted plus the rest of the last match.
uint64_t decode_fast_stretch(DecoderState& state, uint64_t wanted) {
    // Near the end of the data, and past it, every symbol goes the careful
    // way: no copies of the reader for nothing.
    if (!fast_refill_possible(state.input, 2)) {
        return 0;
    }
    HistoryWindow& window = state.window;
    // A copy the compiler can keep in registers: stores of output bytes may
    // not change it.
    BitReader input = state.input;
    const uint32_t start = window.pos;
    const uint32_t limit = fast_stretch_limit(window, wanted);
    unsigned char* const bytes = window.bytes;
    uint32_t pos = start;
    uint32_t block_left = state.block_remaining;
    while (pos < limit && block_left != 0 && fast_refill_possible(input, 2)) {
        // 56 bits or more. Literals follow one another from them as long as
        // 16 bits are held, enough for any next literal/length code.
        refill_bits_fast(input);
        uint32_t entry = 0;
        for (;;) {
            entry = look_up_entry(state.litlen_table, litlen_table_bits, input.bits);
            consume_bits(input, entry_length(entry));
            --block_left;
            if ((entry & entry_literal) == 0) {
                break;
            }
            bytes[pos++] = static_cast<unsigned char>(entry_value(entry));
            if (input.count < max_code_length || pos >= limit || block_left == 0) {
                break;
            }
        }
        if ((entry & entry_literal) != 0) {
            continue;
        }
        // The distance code (up to 16 bits) and its extra bits (up to 15)
        // take up to 31 bits; when fewer are held, a second refill, which
        // the margin of two allows, brings them.
        if (input.count < 31) {
            refill_bits_fast(input);
        }
        const uint32_t length = entry_value(entry);
        const uint32_t distance = distance_from(
            input, look_up_entry(state.distance_table, small_table_bits, input.bits));
        if (distance < pos && distance < history_size) {
            copy_match_fast(bytes + pos, distance, length);
            pos += length;
        } else {
            // History before the entry's first byte, or out of reach: byte
            // by byte (no half can fill, see limit).
            pos = copy_match_slowly_from(window, pos, distance, length);
        }
    }
    window.pos = pos;
    state.block_remaining = block_left;
    state.input = input;
    return pos - start;
}

// One symbol with every check; returns the bytes it produced.
uint32_t decode_symbol_carefully(DecoderState& state) {
    if (state.block_remaining == 0) {
        read_block_header(state);
    }
    --state.block_remaining;
    const uint32_t entry = decode_entry(state.input, state.litlen_table, litlen_table_bits);
    if ((entry & entry_literal) != 0) {
        put_window_byte(state.window, static_cast<unsigned char>(entry_value(entry)));
        return 1;
    }
    const uint32_t length = entry_value(entry);
    const uint32_t distance_entry = decode_entry(state.input, state.distance_table, small_table_bits);
    const uint32_t distance =
        entry_value(distance_entry) + take_bits(state.input, entry_extra_bits(distance_entry));
    copy_match_slowly(state.window, distance, length);
    return length;
}

}  // namespace

void expand_methods_1_to_3(DecoderState& state) {
    open_history_window(state.window);
    tick_progress();
    start_bit_reader(state.input, run.archive, header.compressed_size);
    state.block_remaining = 0;

    const uint64_t original_size = entry_original_size();
    uint64_t produced = 0;
    while (produced < original_size) {
        produced += decode_fast_stretch(state, original_size - produced);
        if (produced < original_size) {
            produced += decode_symbol_carefully(state);
        }
    }
    settle_bit_reader(state.input, header.compressed_size);
    close_history_window(state.window);
}
