#include "entries/output_sink.h"

#include <cerrno>

namespace {

// A stream takes its buffer at its first write: a failure then is the
// memory's, not the disk's.
Status write_all(const unsigned char* buffer, std::size_t count, HostStream* output) {
    if (host_write(buffer, 1, count, output) == count) {
        return Status::ok;
    }
    return output->error_number == ENOMEM ? Status::out_of_memory : Status::write_error;
}

// Text entries of other hosts lose bit 7 on the way in blocks of this size.
constexpr std::size_t bit7_block_size = 4096;

}  // namespace

void copy_clearing_bit7(const unsigned char* source, std::size_t count, unsigned char* target) {
    for (std::size_t i = 0; i < count; ++i) {
        target[i] = source[i] & 0x7Fu;
    }
}

Status EntryFileWriter::write(const unsigned char* buffer, std::size_t count) {
    if (output_ == nullptr) {
        return Status::ok;
    }
    if (clear_bit7_) {
        return write_text(buffer, count);
    }
    return write_all(buffer, count, output_);
}

// Text entries of other hosts lose bit 7 on the way, a block at a time; the
// text-mode stream stores each LF as CR LF.
Status EntryFileWriter::write_text(const unsigned char* buffer, std::size_t count) {
    unsigned char cleared[bit7_block_size];
    for (std::size_t done = 0; done < count;) {
        const std::size_t block = count - done < sizeof cleared ? count - done : sizeof cleared;
        copy_clearing_bit7(buffer + done, block, cleared);
        if (const Status written = write_all(cleared, block, output_); written != Status::ok) {
            return written;
        }
        done += block;
    }
    return Status::ok;
}
