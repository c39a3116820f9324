#include "entries/admission.h"

#include "entries/listing.h"
#include "host/host.h"

bool can_decode(const HeaderInfo& header) {
    return header.min_version <= 3 && !header.has_flag(flag_encrypted) &&
           header.method <= 4 && !(header.method == 4 && header.archiver_version == 1) &&
           (header.file_type == 0 || header.file_type == 1);
}

bool admit_entry(ArchiveReader& reader) {
    const HeaderInfo& header = reader.header;
    if (can_decode(header)) {
        return true;
    }
    // The first reason that applies, in this order.
    if (header.min_version > 3) {
        host_print("Unsupported version: %d, ", header.min_version);
    } else if (header.has_flag(flag_encrypted)) {
        host_print("File is password encrypted, ");
    } else if (header.method > 4 || (header.method == 4 && header.archiver_version == 1)) {
        host_print("Unsupported method: %d, ", header.method);
    } else {
        host_print("Unsupported file type: %d, ", header.file_type);
    }
    host_print("Skipped ");
    host_print_name(name_on_host(header, header.name).c_str(), 0);
    host_print("\n");
    skip_entry_data(reader);
    return false;
}

void skip_entry_data(ArchiveReader& reader) {
    host_seek(reader.stream, int64_t{reader.header.compressed_size}, seek_from_current);
}
