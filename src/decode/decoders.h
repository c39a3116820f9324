// The decoders of the compressed methods. Each takes the current entry's
// compressed bytes from run.archive, exactly as many as its bit reader's
// rule asks and never more than header.compressed_size, leaves
// header.compressed_size at the number not taken, and hands every decoded
// byte in order to emit_bytes. All their working state is in the record
// handed to them.
#pragma once

#include <cstdint>

#include "archive/header_reader.h"
#include "decode/decoder_state.h"

// Methods 1, 2 and 3: LZ with static Huffman codes sent with every block.
void expand_methods_1_to_3(DecoderState& state);

// Method 4: LZ with fixed unary-prefixed codes.
void expand_method_4(DecoderState& state);

// The entry's original size as a count of bytes (unsigned 32-bit, up to
// 4 GiB - 1).
inline uint64_t entry_original_size() {
    return header.original_size;
}
