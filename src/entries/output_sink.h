// The one sink of every decoded byte of an entry, and the decoder of stored
// entries.
#pragma once

#include <cstddef>

#include "archive/archive_reader.h"
#include "archive/crc32.h"
#include "archive/status.h"
#include "decode/block_sink.h"
#include "entries/progress_indicator.h"
#include "host/host.h"

// Writes an entry's decoded bytes to its output file: in one write for
// binary entries; for text entries through the text-mode stream (each LF
// stored as CR LF), with bit 7 cleared for entries of other hosts. Writes
// nothing when the entry is only being tested (output nullptr). A failed
// write gives write_error. The bytes handed in are left unchanged.
class EntryFileWriter {
public:
    EntryFileWriter(const HeaderInfo& header, HostStream* output)
        : output_(output), text_(header.file_type == 1), clear_bit7_(!header.made_on_dos()) {}

    Status write(const unsigned char* buffer, std::size_t count);

private:
    Status write_text(const unsigned char* buffer, std::size_t count);

    HostStream* output_;
    bool text_;
    bool clear_bit7_;
};

// The sink of a decoder run here: folds every block into the entry's CRC and
// writes it to the output file, and turns the progress indicator.
class EntryOutput final : public BlockSink {
public:
    EntryOutput(const HeaderInfo& header, HostStream* output, ProgressIndicator& progress)
        : file_(header, output), progress_(progress) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        crc_.feed(buffer, count);
        return file_.write(buffer, count);
    }
    void tick_progress() override { progress_.tick(); }

    const Crc32& crc() const { return crc_; }

private:
    EntryFileWriter file_;
    ProgressIndicator& progress_;
    Crc32 crc_;
};

inline constexpr std::size_t copy_block_size = 4096;

// Copies a stored entry's compressed_size bytes from the archive to out (a
// BlockSink of a final class) in blocks of up to 4096 bytes, each handed on
// from the archive stream's buffer in place; after the first block the
// blocks start on multiples of 4096 in the archive. read_error when the
// archive ends first.
template <class Sink>
Status copy_stored_to(ArchiveReader& reader, Sink& out) {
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

// copy_stored_to for the decoders run on the archive stream.
Status copy_stored(ArchiveReader& reader, EntryOutput& out);
