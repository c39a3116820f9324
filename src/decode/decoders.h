// The decoders of every method: the stored copy and the two of the
// compressed methods.
//
// Each decodes one entry in two steps: begin starts it without decoding a
// byte, continue decodes on until the entry ends or the sink asks to pause
// (write_block gives suspended), when it returns suspended before its next
// symbol; called again with the same state, it goes on where it stopped.
// All working state is in the record handed in; nothing else is kept
// between calls.
//
// A compressed method's decoder takes the entry's compressed bytes from
// source, exactly as many as its bit reader's rule asks and never more than
// the compressed size, and hands every decoded byte, in order, to sink. It
// returns ok when the entry's original size has been decoded, or the first
// failure: out_of_memory (the history window), bad_huffman_code (methods 1
// to 3), or the sink's own. compressed_left receives the bytes of the
// entry's data not taken, and the source stands where the next header
// begins; both only on success.
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/decoder_state.h"

// The sizes a decoder needs of an entry.
struct CompressedEntry {
    uint32_t compressed_size = 0;
    // The decoded size, up to 4 GiB - 1.
    uint64_t original_size = 0;
};

inline constexpr uint32_t stored_block_size = 4096;

// Method 0: copies the entry's compressed_size bytes from source to sink in
// blocks of up to stored_block_size, each handed on from the source's bytes
// at hand in place, whole: the first ends on a multiple of stored_block_size
// of the archive position, so that the later ones lie on that alignment. A
// progress tick at the start, then one before each block. read_error when
// the data ends before the size, the block it cuts not handed on.
void begin_stored_copy(DecoderState& state, ByteSource& source, uint32_t compressed_size, BlockSink& sink);
Status continue_stored_copy(DecoderState& state, ByteSource& source, BlockSink& sink);

// What every compressed method's decoder does first: opens the history
// window for the entry, shows that decoding starts, and starts the bit
// reader on its data.
inline Status start_decoding(DecoderState& state, ByteSource& source, const CompressedEntry& entry,
                             BlockSink& sink) {
    if (const Status opened = open_history_window(state.window, sink); opened != Status::ok) {
        return opened;
    }
    sink.tick_progress();
    start_bit_reader(state.input, source, entry.compressed_size);
    state.original_size = entry.original_size;
    state.produced = 0;
    state.block_remaining = 0;
    state.lookahead = 0;
    return Status::ok;
}

// Methods 1, 2 and 3: LZ with static Huffman codes sent with every block.
// Goes on from where state stands, after start_decoding.
Status continue_methods_1_to_3(DecoderState& state, uint32_t& compressed_left);

// Method 4: LZ with fixed unary-prefixed codes. Goes on from where state
// stands, after start_decoding.
Status continue_method_4(DecoderState& state, uint32_t& compressed_left);

// A compressed method's decoder from start to end at once.
Status expand_methods_1_to_3(DecoderState& state, ByteSource& source, const CompressedEntry& entry,
                             BlockSink& sink, uint32_t& compressed_left);
Status expand_method_4(DecoderState& state, ByteSource& source, const CompressedEntry& entry,
                       BlockSink& sink, uint32_t& compressed_left);
