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

// Folds every block into the entry's CRC and, unless the entry is only being
// tested (output nullptr), writes it to the output file: in one write for
// binary entries; for text entries through the text-mode stream (each LF
// stored as CR LF), with bit 7 cleared for entries of other hosts. A failed
// write gives write_error. The bytes handed in are left unchanged.
class EntryOutput final : public BlockSink {
public:
    EntryOutput(const HeaderInfo& header, HostStream* output, ProgressIndicator& progress)
        : output_(output), progress_(progress), text_(header.file_type == 1),
          clear_bit7_(!header.made_on_dos()) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override;
    void tick_progress() override { progress_.tick(); }

    const Crc32& crc() const { return crc_; }

private:
    Status write_text(const unsigned char* buffer, std::size_t count);

    HostStream* output_;
    ProgressIndicator& progress_;
    bool text_;
    bool clear_bit7_;
    Crc32 crc_;
};

// Copies a stored entry's compressed_size bytes from the archive to out in
// blocks of up to 4096 bytes, each handed on from the archive stream's
// buffer in place; after the first block the blocks start on multiples of
// 4096 in the archive. read_error when the archive ends first.
Status copy_stored(ArchiveReader& reader, EntryOutput& out);
