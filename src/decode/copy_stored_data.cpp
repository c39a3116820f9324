// Method 0: the entry's bytes are its data.
#include "decode/decoders.h"

static_assert(stored_block_size <= max_held_bytes);

Status copy_stored_data(ByteSource& source, uint32_t compressed_size, BlockSink& sink) {
    uint32_t left = compressed_size;
    sink.tick_progress();
    // The first block ends on an aligned archive position. The size is an
    // unsigned count: an entry of 2 GiB or more is copied whole like any
    // other.
    const auto misalignment = static_cast<uint32_t>(source.archive_position() % stored_block_size);
    uint32_t block_size = stored_block_size - misalignment;
    if (left < block_size) {
        block_size = left;
    }
    while (left > 0) {
        if (source.hold(block_size) < block_size) {
            return Status::read_error;
        }
        const unsigned char* block = source.held_begin();
        sink.tick_progress();
        left -= block_size;
        if (const Status written = sink.write_block(block, block_size); written != Status::ok) {
            return written;
        }
        source.deliver(block + block_size);
        block_size = left < stored_block_size ? left : stored_block_size;
    }
    return Status::ok;
}
