/*
 * Decodes an entry on the calling thread, straight from the archive stream into a sink that also
 * yields the CRC. The stream is moved only when it stands elsewhere, and decoder state is reused
 * from entry to entry.
 */
#include "entries/entry_decoder.h"

#include "decode/byte_source.h"
#include "decode/entry_decoding.h"

Status DecoderHere::decode(const HeaderInfo& header, int64_t data_start, EntryBytesOut& out, PassEvents& events,
                           Crc32& crc, uint64_t& taken) {
    // Right after its header the stream stands at the data already.
    if (host_tell(archive_) != data_start && host_seek(archive_, data_start, seek_from_start) != 0) {
        return Status::read_error;
    }
    EntryOutput sink(out, events);
    ByteSource source = ByteSource::over_stream(archive_);
    const CompressedEntry entry{header.compressed_size, header.original_size};
    const Status status = decode_entry_data(state_, source, header.method, entry, sink, taken);
    crc = sink.crc();
    return status;
}
