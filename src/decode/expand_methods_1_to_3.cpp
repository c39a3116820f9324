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
// A pause the sink asks for at a window's hand-over takes effect after the
// symbol that filled the half, so the careful path is the only one that
// stops; the state between symbols is all in the decoder state.
//
// The main loop decodes symbol after symbol without a test per byte as long
// as its margins hold: 8 bytes of input at hand for each symbol (one word
// refill), room for a whole match in the half of the window being written,
// output still wanted, and symbols left in the block. Everything else (a
// block header, the end of a half, the input's end, the last symbol) goes
// one symbol at a time through the careful path.
#include <cstdint>
#include <cstring>

#include "decode/code_lengths.h"
#include "decode/decoders.h"

namespace {

// One step of the fast stretch takes a literal/length code, then a distance
// code and its extra bits, all from the bits of one refill.
static_assert(2 * max_code_length + max_distance_extra_bits <= bits_after_fast_refill);
// A step copies 32 bytes for a short match; the stretch ends a whole match
// before the half does, so those bytes stay inside it.
static_assert(32 <= max_match_length);

// One symbol per step, literal or match alike, so that no branch waits on
// which it is: the distance code is looked up after every literal/length
// code, and a literal takes none of its bits and is copied like a match of
// one byte from itself. Each step refills first, so 56 bits or more are
// held: up to 16 for the literal/length code, 31 for the distance code and
// its extra bits.
//
// The step copies 32 bytes whenever the match is at most that long and its
// source lies 16 or more bytes back (a literal: 0 back): the second chunk is
// read after the first is written, so an overlap repeats bytes as it must.
// The bytes past the match lie after the write position, where no match
// reaches; limit keeps them inside the half being written.
//
// Returns the bytes produced, at most wanted plus the rest of the last
// match.
uint64_t decode_fast_stretch(DecoderState& state, uint64_t wanted) {
    // Near the end of the data, and past it, every symbol goes the careful
    // way: no copies of the reader for nothing.
    if (!fast_refill_possible(state.input)) {
        return 0;
    }
    HistoryWindow& window = state.window;
    // A copy the compiler can keep in registers: stores of output bytes may
    // not change it.
    BitReader input = state.input;
    const uint32_t* const litlen_table = state.litlen_table;
    const uint32_t* const distance_table = state.distance_table;
    const uint32_t start = window.pos;
    const uint32_t limit = fast_stretch_limit(window, wanted);
    unsigned char* const bytes = window.bytes;
    uint32_t pos = start;
    for (;;) {
        // Steps that may follow without testing the block's end or the
        // input: each takes one refill of at most 8 bytes.
        const auto refills = static_cast<uint32_t>((input.end - input.next) / 8);
        uint32_t steps = state.block_remaining < refills ? state.block_remaining : refills;
        if (steps == 0 || pos >= limit) {
            break;
        }
        state.block_remaining -= steps;
        do {
            refill_bits_fast(input);
            const uint32_t entry = look_up_entry(litlen_table, litlen_table_bits, input.bits);
            // entry & 63 is the code length (bits 5-7 of a literal/length
            // entry are 0), and a count the shift instruction takes as is.
            consume_bits(input, entry & 63);
            const uint32_t far = look_up_entry(distance_table, small_table_bits, input.bits);
            // All ones for a match, 0 for a literal.
            const uint32_t match_mask = ((entry & entry_literal) >> 14) - 1;
            const unsigned far_length = entry_length(far);
            const unsigned extra = entry_extra_bits(far);
            // Two shifts, so that no extra bits give 0 without a shift by 64.
            const auto extra_value = static_cast<uint32_t>(((input.bits << far_length) >> 1) >> (63 - extra));
            // How far back the source begins: distance + 1, 0 for a literal.
            const uint32_t back = (entry_value(far) + extra_value + 1) & match_mask;
            consume_bits(input, (far_length + extra) & match_mask);
            unsigned char* const out = bytes + pos;
            out[0] = static_cast<unsigned char>(entry_value(entry));
            const uint32_t length = 1 + ((entry_value(entry) - 1) & match_mask);
            // A source before the entry's first byte, or beyond the history
            // a match may use, reads as zeros: the slow copy.
            const bool in_reach = back <= pos && back <= history_size;
            // back - 1 wraps for a literal, which so always copies here.
            if (length <= 32 && back - 1 >= 15 && in_reach) {
                const unsigned char* const in = out - back;
                unsigned char chunk[16];
                std::memcpy(chunk, in, 16);
                std::memcpy(out, chunk, 16);
                std::memcpy(chunk, in + 16, 16);
                std::memcpy(out + 16, chunk, 16);
                pos += length;
            } else if (in_reach) {
                copy_match_fast(out, back - 1, length);
                pos += length;
            } else {
                pos = copy_match_slowly_from(window, pos, back - 1, length);
            }
            --steps;
        } while (steps != 0 && pos < limit);
        state.block_remaining += steps;
    }
    window.pos = pos;
    state.input = input;
    return pos - start;
}

// One symbol with every check; produced grows by the bytes it gave.
Status decode_symbol_carefully(DecoderState& state, uint64_t& produced) {
    if (state.block_remaining == 0) {
        if (const Status header = read_block_header(state); header != Status::ok) {
            return header;
        }
    }
    --state.block_remaining;
    const uint32_t entry = decode_entry(state.input, state.litlen_table, litlen_table_bits);
    if ((entry & entry_literal) != 0) {
        put_window_byte(state.window, static_cast<unsigned char>(entry_value(entry)));
        ++produced;
        return state.window.status;
    }
    const uint32_t length = entry_value(entry);
    const uint32_t distance_entry = decode_entry(state.input, state.distance_table, small_table_bits);
    const uint32_t distance =
        entry_value(distance_entry) + take_bits(state.input, entry_extra_bits(distance_entry));
    copy_match_slowly(state.window, distance, length);
    produced += length;
    return state.window.status;
}

}  // namespace

Status continue_methods_1_to_3(DecoderState& state, uint32_t& compressed_left) {
    // A pause the sink asked for is over.
    state.window.status = Status::ok;
    const uint64_t original_size = state.original_size;
    uint64_t produced = state.produced;
    while (produced < original_size) {
        produced += decode_fast_stretch(state, original_size - produced);
        if (produced < original_size) {
            if (const Status symbol = decode_symbol_carefully(state, produced); symbol != Status::ok) {
                state.produced = produced;
                return symbol;
            }
        }
    }
    settle_bit_reader(state.input, compressed_left);
    return close_history_window(state.window);
}

Status expand_methods_1_to_3(DecoderState& state, ByteSource& source, const CompressedEntry& entry,
                             BlockSink& sink, uint32_t& compressed_left) {
    if (const Status started = start_decoding(state, source, entry, sink); started != Status::ok) {
        return started;
    }
    return continue_methods_1_to_3(state, compressed_left);
}
