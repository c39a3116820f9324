#include "entries/output_sink.h"

#include "archive/crc32.h"
#include "archive/header_reader.h"
#include "front/messages.h"
#include "front/run_state.h"

namespace {

constexpr std::size_t copy_block_size = 4096;

// Text entries go to a stream in text mode, which stores each LF as CR LF.
// Entries of other hosts lose bit 7 on the way, a block at a time.
void write_text(const unsigned char* buffer, std::size_t count) {
    if (header.host_os == host_os_dos) {
        if (host_write(buffer, 1, count, run.output) != count) {
            fatal_error(message::write_error);
        }
        return;
    }
    unsigned char cleared[4096];
    for (std::size_t done = 0; done < count;) {
        const std::size_t block = count - done < sizeof cleared ? count - done : sizeof cleared;
        for (std::size_t i = 0; i < block; ++i) {
            cleared[i] = buffer[done + i] & 0x7Fu;
        }
        if (host_write(cleared, 1, block, run.output) != block) {
            fatal_error(message::write_error);
        }
        done += block;
    }
}

}  // namespace

void emit_bytes(const unsigned char* buffer, std::size_t count) {
    crc_feed(buffer, count);
    if (run.no_output) {
        return;
    }
    if (header.file_type == 1) {
        write_text(buffer, count);
    } else if (host_write(buffer, 1, count, run.output) != count) {
        fatal_error(message::write_error);
    }
}

void copy_stored() {
    const int64_t position = host_tell(run.archive);
    tick_progress();
    // The first block ends on a multiple of 4096 in the archive, so that the
    // later ones are read on that alignment. The size is an unsigned count:
    // an entry of 2 GiB or more is copied whole like any other.
    uint32_t block_size = static_cast<uint32_t>(copy_block_size - static_cast<std::size_t>(position % 4096));
    if (header.compressed_size < block_size) {
        block_size = header.compressed_size;
    }
    while (header.compressed_size > 0) {
        // Each block is handed on from the archive stream's buffer where it
        // lies, whole or not at all.
        if (host_hold(run.archive, block_size) < block_size) {
            fatal_error(message::read_error);
        }
        const unsigned char* block = host_held_begin(run.archive);
        tick_progress();
        header.compressed_size -= block_size;
        emit_bytes(block, block_size);
        host_deliver_held(run.archive, block + block_size);
        block_size = header.compressed_size <= 4096 ? header.compressed_size : 4096;
    }
}
