#include "lib/archive_handle.h"

#include <new>

#include "entries/admission.h"
#include "entries/archive_pass.h"
#include "entries/entry_reading.h"
#include "entries/listing.h"
#include "entries/test_extract.h"
#include "host/dos_date_time.h"
#include "lib/result_codes.h"

namespace {

// The decoders, made at the first decoding; false when memory ran out.
bool have_decoder(deovk_archive& archive) {
    if (archive.decoder == nullptr) {
        archive.decoder.reset(new (std::nothrow) DecoderHere(archive.pass.reader.stream));
    }
    return archive.decoder != nullptr;
}

// The listings of the directories extracted into, made at the first
// extraction; false when memory ran out.
bool have_listings(deovk_archive& archive) {
    if (archive.pass.listings == nullptr) {
        archive.pass.listings = host_new_kept_listings();
    }
    return archive.pass.listings != nullptr;
}

// An entry decoded to its end: where the decoding stopped is where the next
// header is read; in a sound archive that is the stored size's end.
int code_after(deovk_archive& archive, EntryOutcome outcome, uint64_t taken) {
    if (decoded(outcome)) {
        archive.next_header = header_after(archive.pass.data_start, taken);
    }
    return code_of_outcome(archive.pass.reader.header, outcome);
}

// The code of a decoding that failed, and where in the archive it stopped.
int code_of_failure(deovk_archive& archive, Status status) {
    if (status == Status::read_error || status == Status::bad_huffman_code) {
        archive.last_error.offset = host_tell(archive.pass.reader.stream);
    }
    return code_of(status);
}

deovk_date_time date_time_of(uint32_t packed) {
    const DosDateTime fields = unpack_dos_date_time(packed);
    return {fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second};
}

int64_t seconds_of(uint32_t packed) {
    int64_t seconds = -1;
    return host_seconds_of_dos_time(packed, seconds) ? seconds : -1;
}

}  // namespace

deovk_archive::~deovk_archive() { close_archive(*this); }

Status open_archive(deovk_archive& archive, HostStream* stream) {
    ArchiveReader& reader = archive.pass.reader;
    reader.stream = stream;
    host_seek(stream, 0, seek_from_end);
    archive.archive_size = host_tell(stream);
    host_seek(stream, 0, seek_from_start);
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
    archive.pull.reset();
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
        archive.last_error.offset = archive.next_header;
        archive.entries_ended = code_of(status);
        return archive.entries_ended;
    }
    const HeaderInfo& header = pass.reader.header;
    if (header.header_size == 0) {
        archive.entries_ended = DEOVK_END;
        return DEOVK_END;
    }
    spell_names(archive);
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

int code_of_outcome(const HeaderInfo& header, EntryOutcome outcome) {
    switch (outcome) {
        case EntryOutcome::crc_ok:
            return DEOVK_OK;
        case EntryOutcome::crc_error:
            return DEOVK_ERR_CRC;
        case EntryOutcome::refused:
            return decodability(header);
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
        return code_of_failure(archive, status);
    }
    return code_after(archive, outcome, taken);
}

int extract_current_entry(deovk_archive& archive, int dirfd, bool with_paths) {
    if (const int decodable = decodability(archive.pass.reader.header); decodable != DEOVK_OK) {
        return decodable;
    }
    if (!have_decoder(archive) || !have_listings(archive)) {
        return DEOVK_ERR_NO_MEMORY;
    }
    PassState& pass = archive.pass;
    pass.command = with_paths ? Command::extract_with_paths : Command::extract;
    pass.directory = dirfd;
    EntryOutcome outcome = EntryOutcome::refused;
    uint64_t taken = 0;
    if (const Status status = extract_entry(pass, *archive.decoder, outcome, taken); status != Status::ok) {
        return code_of_failure(archive, status);
    }
    return code_after(archive, outcome, taken);
}

int process_remaining_entries(deovk_archive& archive, Command command, int dirfd, int threads,
                              deovk_entry_callback on_entry, void* user) {
    if (archive.entries_ended != 0) {
        return archive.entries_ended == DEOVK_END ? DEOVK_OK : archive.entries_ended;
    }
    if (command != Command::test && !have_listings(archive)) {
        return DEOVK_ERR_NO_MEMORY;
    }
    PassState& pass = archive.pass;
    pass.command = command;
    pass.directory = dirfd;
    LibraryEvents& events = archive.events;
    events.on_entry = on_entry;
    events.on_entry_user = user;
    events.counting = true;
    events.entry_open = false;
    events.entries_failed = 0;
    archive.has_entry = false;
    int32_t files_done = 0;
    const Status status = process_entries(pass, archive.next_header, threads, files_done);
    int code = DEOVK_OK;
    if (status == Status::ok) {
        archive.entries_ended = DEOVK_END;
        code = events.entries_failed == 0 ? DEOVK_OK : DEOVK_ERR_ENTRIES;
    } else {
        code = code_of_failure(archive, status);
        // A failure inside an entry is that entry's outcome too; one between
        // entries is the header's there.
        if (events.entry_open && status != Status::cancelled) {
            events.report_entry(code);
        } else if (!events.entry_open && status != Status::cancelled) {
            archive.last_error.offset = pass.header_position;
        }
        archive.entries_ended = code;
    }
    events.on_entry = nullptr;
    events.counting = false;
    return code;
}

void spell_names(deovk_archive& archive) {
    const HeaderInfo& header = archive.pass.reader.header;
    archive.name = name_on_host(header, header.name, archive.code_page);
    archive.bare_name = name_on_host(header, bare_name(header), archive.code_page);
}

deovk_entry_info entry_info_of(const deovk_archive& archive) {
    const HeaderInfo& header = archive.pass.reader.header;
    deovk_entry_info filled{};
    filled.struct_size = sizeof filled;
    filled.stored_name = header.name;
    filled.name = archive.name.c_str();
    filled.bare_name = archive.bare_name.c_str();
    filled.original_size = header.original_size;
    filled.compressed_size = header.compressed_size;
    filled.crc32 = header.file_crc;
    filled.method = static_cast<uint8_t>(header.method);
    filled.file_type = static_cast<uint8_t>(header.file_type);
    filled.host_os = header.host_os;
    filled.flags = header.flags;
    filled.archiver_version = header.archiver_version;
    filled.min_version = header.min_version;
    filled.file_mode = header.file_mode;
    filled.dos_time = header.time_stamp;
    filled.date_time = date_time_of(header.time_stamp);
    filled.mtime = seconds_of(header.time_stamp);
    filled.decodable = decodability(header);
    return filled;
}
