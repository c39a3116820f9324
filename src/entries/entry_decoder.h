// Where the decoded bytes of an entry come from once the entry layer has
// decided to decode it: the decoders, run here on the archive stream, or a
// worker's results, handed on in order (parallel_pass.h).
#pragma once

#include "archive/archive_reader.h"
#include "archive/crc32.h"
#include "archive/status.h"
#include "entries/progress_indicator.h"
#include "host/host.h"

class EntryDecoder {
public:
    // Decodes the reader's current entry, the archive stream standing at its
    // data: writes the bytes to output (nullptr when only testing), turns
    // progress, and leaves in crc the CRC of the decoded bytes and the stream
    // where the next header begins. A failure leaves both undefined.
    virtual Status decode(ArchiveReader& reader, HostStream* output, ProgressIndicator& progress,
                          Crc32& crc) = 0;

protected:
    EntryDecoder() = default;
    EntryDecoder(const EntryDecoder&) = default;
    EntryDecoder& operator=(const EntryDecoder&) = default;
    ~EntryDecoder() = default;
};

// The decoders run here, on the archive stream.
class DecoderOnStream final : public EntryDecoder {
public:
    Status decode(ArchiveReader& reader, HostStream* output, ProgressIndicator& progress, Crc32& crc) override;
};
