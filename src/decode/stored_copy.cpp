// Method 0: the entry's bytes are its data.
#include "decode/decoders.h"

static_assert(stored_block_size <= max_held_bytes);

void begin_stored_copy(DecoderState& state, ByteSource& source, uint32_t compressed_size, BlockSink& sink) {
    sink.tick_progress();
    // The first block ends on an aligned archive position. The size is an
    // unsigned count: an entry of 2 GiB or more is copied whole like any
    // other.
    const auto misalignment = static_cast<uint32_t>(source.archive_position() % stored_block_size);
    const uint32_t first_block = stored_block_size - misalignment;
    state.stored_left = compressed_size;
    state.stored_block = compressed_size < first_block ? compressed_size : first_block;
}

Status continue_stored_copy(DecoderState& state, ByteSource& source, BlockSink& sink) {
    uint32_t left = state.stored_left;
    uint32_t block_size = state.stored_block;
    while (left > 0) {
        if (source.hold(block_size) < block_size) {
            return Status::read_error;
        }
        const unsigned char* block = source.held_begin();
        sink.tick_progress();
        left -= block_size;
        const Status written = sink.write_block(block, block_size);
        if (written != Status::ok && written != Status::suspended) {
            return written;
        }
        source.deliver(block + block_size);
        block_size = left < stored_block_size ? left : stored_block_size;
        if (written == Status::suspended && left > 0) {
            state.stored_left = left;
            state.stored_block = block_size;
            return Status::suspended;
        }
    }
    state.stored_left = 0;
    return Status::ok;
}
