/*
 * Positions the archive stream and reads one header from it, turning a failed search, seek or read
 * into a Status for the caller.
 */
#include "entries/entry_reading.h"

#include "archive/header_reader.h"
#include "archive/start_search.h"
#include "host/host.h"

Status read_main_header(ArchiveReader& reader, int64_t& start) {
    // Stays -1 on every failure, so start names a position only when the result is ok.
    start = -1;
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
    start = position;
    return Status::ok;
}

Status read_entry_header_at(ArchiveReader& reader, int64_t position, int64_t& data_start) {
    // After an entry read to its end or skipped, the stream stands there.
    if (host_tell(reader.stream) != position && host_seek(reader.stream, position, seek_from_start) != 0) {
        return Status::read_error;
    }
    const Status status = read_next_header(reader, HeaderRole::entry_header);
    // Set even when the header could not be read, so the status must be checked before data_start
    // is used.
    data_start = host_tell(reader.stream);
    return status;
}
