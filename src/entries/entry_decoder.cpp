#include "entries/entry_decoder.h"

#include "decode/byte_source.h"
#include "decode/decoders.h"

namespace {

inline constexpr std::size_t copy_block_size = 4096;

// Copies a stored entry's compressed_size bytes from the archive to out in
// blocks of up to 4096 bytes, each handed on from the archive stream's
// buffer in place; after the first block the blocks start on multiples of
// 4096 in the archive. read_error when the archive ends first.
Status copy_stored(HostStream* archive, uint32_t size, BlockSink& out) {
    uint32_t left = size;
    const int64_t position = host_tell(archive);
    out.tick_progress();
    uint32_t block_size = static_cast<uint32_t>(copy_block_size - static_cast<std::size_t>(position % 4096));
    if (left < block_size) {
        block_size = left;
    }
    while (left > 0) {
        if (host_hold(archive, block_size) < block_size) {
            return Status::read_error;
        }
        const unsigned char* block = host_held_begin(archive);
        out.tick_progress();
        left -= block_size;
        if (const Status written = out.write_block(block, block_size); written != Status::ok) {
            return written;
        }
        host_deliver_held(archive, block + block_size);
        block_size = left <= copy_block_size ? left : static_cast<uint32_t>(copy_block_size);
    }
    return Status::ok;
}

}  // namespace

Status DecoderHere::decode(const HeaderInfo& header, int64_t data_start, EntryBytesOut& out, PassEvents& events,
                           Crc32& crc, uint64_t& taken) {
    if (host_seek(archive_, data_start, seek_from_start) != 0) {
        return Status::read_error;
    }
    EntryOutput sink(out, events);
    Status status = Status::ok;
    if (header.method == 0) {
        status = copy_stored(archive_, header.compressed_size, sink);
    } else {
        ByteSource source = ByteSource::over_stream(archive_);
        const CompressedEntry entry{header.compressed_size, header.original_size};
        uint32_t compressed_left = 0;
        status = header.method == 4 ? expand_method_4(state_, source, entry, sink, compressed_left)
                                    : expand_methods_1_to_3(state_, source, entry, sink, compressed_left);
    }
    taken = static_cast<uint64_t>(host_tell(archive_) - data_start);
    crc = sink.crc();
    return status;
}
