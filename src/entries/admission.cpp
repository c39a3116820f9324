#include "entries/admission.h"

#include "archive/header_reader.h"
#include "entries/listing.h"
#include "front/run_state.h"

int admit_entry() {
    if (header.min_version > 3) {
        host_print("Unsupported version: %d, ", header.min_version);
    } else if ((header.flags & flag_encrypted) != 0) {
        host_print("File is password encrypted, ");
    } else if (header.method > 4 || (header.method == 4 && header.archiver_version == 1)) {
        host_print("Unsupported method: %d, ", header.method);
    } else if (header.file_type != 0 && header.file_type != 1) {
        host_print("Unsupported file type: %d, ", header.file_type);
    } else {
        return 0;
    }
    host_print("Skipped ");
    host_print_name(name_on_host(header.name).c_str(), 0);
    host_print("\n");
    skip_entry_data();
    return -1;
}

void skip_entry_data() {
    const uint32_t size = static_cast<uint32_t>(header.compressed_size);
    host_seek(run.archive, int64_t{size}, seek_from_current);
}
