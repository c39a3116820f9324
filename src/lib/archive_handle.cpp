#include "lib/archive_handle.h"

#include <cstring>
#include <new>

#include "archive/header_reader.h"
#include "archive/start_search.h"
#include "decode/byte_source.h"
#include "decode/decoders.h"
#include "deovk.h"
#include "entries/admission.h"
#include "entries/listing.h"
#include "host/host.h"
#include "lib/result_codes.h"

namespace {

Status read_main_header(deovk_archive& archive) {
    ArchiveReader& reader = archive.reader;
    int64_t position = -1;
    if (const Status search = locate_archive_start(reader, position); search != Status::ok) {
        return search;
    }
    if (position < 0) {
        return Status::not_an_archive;
    }
    host_seek(reader.stream, position, seek_from_start);
    if (const Status main = read_next_header(reader, HeaderRole::main_header); main != Status::ok) {
        return main;
    }
    if (reader.header.header_size == 0) {
        return Status::invalid_comment_header;
    }
    archive.main_header = reader.header;
    archive.start_offset = position;
    archive.next_header = host_tell(reader.stream);
    return Status::ok;
}

}  // namespace

Status open_archive(deovk_archive& archive, HostStream* stream) {
    archive.reader.stream = stream;
    const Status status = read_main_header(archive);
    if (status != Status::ok) {
        host_close(stream);
        archive.reader.stream = nullptr;
        return status;
    }
    archive.open = true;
    return Status::ok;
}

void close_archive(deovk_archive& archive) {
    if (archive.reader.stream != nullptr) {
        host_close(archive.reader.stream);
        archive.reader.stream = nullptr;
    }
    archive.open = false;
    archive.has_entry = false;
    archive.decoder_state.reset();
}

int next_entry(deovk_archive& archive) {
    if (archive.entries_ended != 0) {
        return archive.entries_ended;
    }
    ArchiveReader& reader = archive.reader;
    archive.has_entry = false;
    host_seek(reader.stream, archive.next_header, seek_from_start);
    if (const Status status = read_next_header(reader, HeaderRole::entry_header); status != Status::ok) {
        archive.entries_ended = code_of(status);
        return archive.entries_ended;
    }
    if (reader.header.header_size == 0) {
        archive.entries_ended = DEOVK_END;
        return DEOVK_END;
    }
    archive.name = name_on_host(reader.header, reader.header.name);
    archive.bare_name = name_on_host(reader.header, bare_name(reader.header));
    archive.data_start = host_tell(reader.stream);
    // Unless a decoding finds where the data truly ends, the next header
    // follows the stored size, taken as an unsigned count.
    archive.next_header = archive.data_start + int64_t{reader.header.compressed_size};
    archive.has_entry = true;
    return DEOVK_OK;
}

int decodability(const HeaderInfo& header) {
    if (can_decode(header)) {
        return DEOVK_OK;
    }
    // The first reason that applies, in the command line's order.
    return header.min_version <= 3 && header.has_flag(flag_encrypted) ? DEOVK_ERR_ENCRYPTED
                                                                       : DEOVK_ERR_UNSUPPORTED;
}

int decode_entry(deovk_archive& archive, LibrarySink& sink) {
    ArchiveReader& reader = archive.reader;
    const HeaderInfo& header = reader.header;
    if (const int decodable = decodability(header); decodable != DEOVK_OK) {
        return decodable;
    }
    if (host_seek(reader.stream, archive.data_start, seek_from_start) != 0) {
        return DEOVK_ERR_READ;
    }
    Status status = Status::ok;
    if (header.method == 0) {
        status = copy_stored_to(reader, sink);
    } else {
        if (archive.decoder_state == nullptr) {
            archive.decoder_state.reset(new (std::nothrow) DecoderState);
            if (archive.decoder_state == nullptr) {
                return DEOVK_ERR_NO_MEMORY;
            }
        }
        ByteSource source = ByteSource::over_stream(reader.stream);
        const CompressedEntry entry{header.compressed_size, header.original_size};
        uint32_t compressed_left = 0;
        // Methods 1, 2 and 3 share one decoder; can_decode lets no other
        // through.
        status = header.method == 4
                     ? expand_method_4(*archive.decoder_state, source, entry, sink, compressed_left)
                     : expand_methods_1_to_3(*archive.decoder_state, source, entry, sink, compressed_left);
    }
    if (status != Status::ok) {
        return code_of(status);
    }
    // Where the decoder stopped is where the command line reads the next
    // header; in a sound archive that is the stored size's end.
    archive.next_header = host_tell(reader.stream);
    return sink.crc().matches(header.file_crc) ? DEOVK_OK : DEOVK_ERR_CRC;
}
