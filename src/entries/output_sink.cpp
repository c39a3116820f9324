#include "entries/output_sink.h"

namespace {

constexpr std::size_t copy_block_size = 4096;

bool write_all(const unsigned char* buffer, std::size_t count, HostStream* output) {
    return host_write(buffer, 1, count, output) == count;
}

}  // namespace

Status EntryFileWriter::write(const unsigned char* buffer, std::size_t count) {
    if (output_ == nullptr) {
        return Status::ok;
    }
    if (text_ && clear_bit7_) {
        return write_text(buffer, count);
    }
    return write_all(buffer, count, output_) ? Status::ok : Status::write_error;
}

// Text entries of other hosts lose bit 7 on the way, a block at a time; the
// text-mode stream stores each LF as CR LF.
Status EntryFileWriter::write_text(const unsigned char* buffer, std::size_t count) {
    unsigned char cleared[copy_block_size];
    for (std::size_t done = 0; done < count;) {
        const std::size_t block = count - done < sizeof cleared ? count - done : sizeof cleared;
        for (std::size_t i = 0; i < block; ++i) {
            cleared[i] = buffer[done + i] & 0x7Fu;
        }
        if (!write_all(cleared, block, output_)) {
            return Status::write_error;
        }
        done += block;
    }
    return Status::ok;
}

Status copy_stored(ArchiveReader& reader, EntryOutput& out) {
    HostStream* archive = reader.stream;
    uint32_t left = reader.header.compressed_size;
    const int64_t position = host_tell(archive);
    out.tick_progress();
    // The first block ends on a multiple of 4096 in the archive, so that the
    // later ones are read on that alignment. The size is an unsigned count:
    // an entry of 2 GiB or more is copied whole like any other.
    uint32_t block_size = static_cast<uint32_t>(copy_block_size - static_cast<std::size_t>(position % 4096));
    if (left < block_size) {
        block_size = left;
    }
    while (left > 0) {
        // Each block is handed on from the archive stream's buffer where it
        // lies, whole or not at all.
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
