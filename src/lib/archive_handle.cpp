#include "lib/archive_handle.h"

#include <new>

#include "deovk.h"
#include "entries/admission.h"
#include "entries/entry_reading.h"
#include "entries/listing.h"
#include "entries/test_extract.h"
#include "lib/result_codes.h"

namespace {

// The decoders, made at the first decoding; false when memory ran out.
bool have_decoder(deovk_archive& archive) {
    if (archive.decoder == nullptr) {
        archive.decoder.reset(new (std::nothrow) DecoderHere(archive.pass.reader.stream));
    }
    return archive.decoder != nullptr;
}

// The code of an entry's outcome, and where the next header lies after it.
int code_of_outcome(deovk_archive& archive, EntryOutcome outcome, uint64_t taken) {
    if (decoded(outcome)) {
        // Where the decoding stopped is where the next header is read; in a
        // sound archive that is the stored size's end.
        archive.next_header = header_after(archive.pass.data_start, taken);
    }
    switch (outcome) {
        case EntryOutcome::crc_ok:
            return DEOVK_OK;
        case EntryOutcome::crc_error:
            return DEOVK_ERR_CRC;
        case EntryOutcome::refused:
            return decodability(archive.pass.reader.header);
        case EntryOutcome::unsafe_name:
            return DEOVK_ERR_UNSAFE_NAME;
        case EntryOutcome::exists:
            return DEOVK_ERR_EXISTS;
        case EntryOutcome::not_created:
            return DEOVK_ERR_CANNOT_CREATE;
        case EntryOutcome::no_memory:
            return DEOVK_ERR_NO_MEMORY;
    }
    return DEOVK_ERR_CANNOT_CREATE;
}

}  // namespace

deovk_archive::~deovk_archive() { close_archive(*this); }

Status open_archive(deovk_archive& archive, HostStream* stream) {
    ArchiveReader& reader = archive.pass.reader;
    reader.stream = stream;
    const Status status = read_main_header(reader, archive.start_offset);
    if (status != Status::ok) {
        host_close(stream);
        reader.stream = nullptr;
        return status;
    }
    archive.main_header = reader.header;
    archive.next_header = host_tell(stream);
    archive.open = true;
    return Status::ok;
}

void close_archive(deovk_archive& archive) {
    if (archive.pass.reader.stream != nullptr) {
        host_close(archive.pass.reader.stream);
        archive.pass.reader.stream = nullptr;
    }
    archive.open = false;
    archive.has_entry = false;
    archive.decoder.reset();
    if (archive.pass.listings != nullptr) {
        host_free_kept_listings(archive.pass.listings);
        archive.pass.listings = nullptr;
    }
}

int next_entry(deovk_archive& archive) {
    if (archive.entries_ended != 0) {
        return archive.entries_ended;
    }
    PassState& pass = archive.pass;
    archive.has_entry = false;
    if (const Status status = read_entry_header_at(pass.reader, archive.next_header, pass.data_start);
        status != Status::ok) {
        archive.entries_ended = code_of(status);
        return archive.entries_ended;
    }
    const HeaderInfo& header = pass.reader.header;
    if (header.header_size == 0) {
        archive.entries_ended = DEOVK_END;
        return DEOVK_END;
    }
    archive.name = name_on_host(header, header.name, archive.code_page);
    archive.bare_name = name_on_host(header, bare_name(header), archive.code_page);
    // Unless a decoding finds where the data truly ends, the next header
    // follows the stored size.
    archive.next_header = header_after_skipping(pass.data_start, header.compressed_size);
    archive.has_entry = true;
    return DEOVK_OK;
}

int decodability(const HeaderInfo& header) {
    switch (refusal_of(header)) {
        case Refusal::none:
            return DEOVK_OK;
        case Refusal::encrypted:
            return DEOVK_ERR_ENCRYPTED;
        case Refusal::version:
        case Refusal::method:
        case Refusal::file_type:
            break;
    }
    return DEOVK_ERR_UNSUPPORTED;
}

int test_current_entry(deovk_archive& archive, DataReceiver receiver) {
    if (const int decodable = decodability(archive.pass.reader.header); decodable != DEOVK_OK) {
        return decodable;
    }
    if (!have_decoder(archive)) {
        return DEOVK_ERR_NO_MEMORY;
    }
    EntryOutcome outcome = EntryOutcome::refused;
    uint64_t taken = 0;
    if (const Status status = test_entry(archive.pass, *archive.decoder, receiver, outcome, taken);
        status != Status::ok) {
        return code_of(status);
    }
    return code_of_outcome(archive, outcome, taken);
}

int extract_current_entry(deovk_archive& archive, int dirfd, bool with_paths) {
    if (const int decodable = decodability(archive.pass.reader.header); decodable != DEOVK_OK) {
        return decodable;
    }
    PassState& pass = archive.pass;
    if (!have_decoder(archive)) {
        return DEOVK_ERR_NO_MEMORY;
    }
    if (pass.listings == nullptr) {
        pass.listings = host_new_kept_listings();
        if (pass.listings == nullptr) {
            return DEOVK_ERR_NO_MEMORY;
        }
    }
    pass.command = with_paths ? Command::extract_with_paths : Command::extract;
    pass.directory = dirfd;
    EntryOutcome outcome = EntryOutcome::refused;
    uint64_t taken = 0;
    if (const Status status = extract_entry(pass, *archive.decoder, outcome, taken); status != Status::ok) {
        return code_of(status);
    }
    return code_of_outcome(archive, outcome, taken);
}
