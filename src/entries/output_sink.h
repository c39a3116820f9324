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

// Copies a stored entry's compressed_size bytes from the archive to out in
// blocks of up to 4096 bytes, each handed on from the archive stream's
// buffer in place; after the first block the blocks start on multiples of
// 4096 in the archive. read_error when the archive ends first.
Status copy_stored(ArchiveReader& reader, EntryOutput& out);
