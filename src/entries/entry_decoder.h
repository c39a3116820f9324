// The seam between the pass and whoever decodes an entry: the decoders run
// on the pass's own thread (DecoderHere), or a worker's results handed on in
// order (parallel_pass.cpp).
//
// Every implementation gives, for the same entry, exactly what DecoderHere
// gives, so that the output never depends on the number of threads:
//  - bytes: every decoded byte, once and in order, to out;
//  - ticks: one through events when decoding starts and one before each
//    block of bytes, in the same places among the bytes;
//  - crc: the CRC-32 of the decoded bytes as decoded (before any change the
//    file's writer makes);
//  - result: the same Status, met at the same byte;
//  - taken: the bytes of the entry's data the decoding took, so that the
//    next header lies at header_after(data_start, taken).
// A failure leaves crc and taken undefined.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/crc32.h"
#include "archive/status.h"
#include "decode/decoder_state.h"
#include "entries/output_sink.h"
#include "entries/pass_events.h"

class EntryDecoder {
public:
    virtual Status decode(const HeaderInfo& header, int64_t data_start, EntryBytesOut& out, PassEvents& events,
                          Crc32& crc, uint64_t& taken) = 0;
    // After decode: the bytes went to the entry's file elsewhere, not to
    // out, and that file was finished or abandoned there as by
    // extract_made_entry (errno as that left it).
    virtual bool finishes_file() const { return false; }

protected:
    EntryDecoder() = default;
    EntryDecoder(const EntryDecoder&) = default;
    EntryDecoder& operator=(const EntryDecoder&) = default;
    ~EntryDecoder() = default;
};

// The decoders run here, on the archive stream, with a working state of
// their own.
class DecoderHere final : public EntryDecoder {
public:
    explicit DecoderHere(HostStream* archive) : archive_(archive) {}

    Status decode(const HeaderInfo& header, int64_t data_start, EntryBytesOut& out, PassEvents& events,
                  Crc32& crc, uint64_t& taken) override;

private:
    HostStream* archive_;
    DecoderState state_;
};
