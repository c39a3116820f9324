// Reading an archive's headers: the main header behind any data in front
// of it, each entry's header, and where the next one lies.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/status.h"

// Finds the archive's first header in the reader's stream and reads it into
// reader.header; start receives where it lies. not_an_archive when there is
// none, invalid_comment_header when it is the end marker.
Status read_main_header(ArchiveReader& reader, int64_t& start);

// Reads the header at position into reader.header (header_size 0: the end
// marker); data_start receives where the entry's data begins.
Status read_entry_header_at(ArchiveReader& reader, int64_t position, int64_t& data_start);

// Where the next header lies after an entry whose data begins at data_start
// and of which taken bytes were taken: by its decoding, or, for an entry
// skipped, its whole stored size (an unsigned count: never backwards).
inline int64_t header_after(int64_t data_start, uint64_t taken) { return data_start + static_cast<int64_t>(taken); }
inline int64_t header_after_skipping(int64_t data_start, uint32_t compressed_size) {
    return header_after(data_start, compressed_size);
}
