#include "archive/start_search.h"

#include "archive/byte_input.h"
#include "archive/header_reader.h"

namespace {

// Scans forward from pos, one byte at a time, for the first p below limit
// whose byte is 0x60 and whose next byte is 0xEA. The stream stands at pos on
// entry and after the 0xEA on success; found is -1 when there is none. A 0x60
// not followed by 0xEA leaves its follower to be examined in turn, so 0x60
// 0x60 0xEA is found at its second byte.
Status find_header_id(HostStream* stream, int64_t pos, int64_t limit, int64_t& found) {
    found = -1;
    unsigned byte = 0;
    if (read_u8(stream, byte) != Status::ok) {
        return Status::read_error;
    }
    for (int64_t p = pos; p < limit; ++p) {
        unsigned next = 0;
        if (read_u8(stream, next) != Status::ok) {
            return Status::read_error;
        }
        if (byte == 0x60 && next == 0xEA) {
            found = p;
            return Status::ok;
        }
        byte = next;
    }
    return Status::ok;
}

}  // namespace

Status locate_archive_start(ArchiveReader& reader, int64_t& position) {
    HostStream* stream = reader.stream;
    position = -1;
    const int64_t start = host_tell(stream);
    host_seek(stream, 0, seek_from_end);
    int64_t limit = host_tell(stream) - 2;
    if (limit > search_limit) {
        limit = search_limit;
    }
    for (int64_t pos = start; pos < limit;) {
        host_seek(stream, pos, seek_from_start);
        int64_t p = -1;
        if (find_header_id(stream, pos, limit, p) != Status::ok) {
            return Status::read_error;
        }
        if (p < 0) {
            return Status::ok;
        }
        uint16_t header_size = 0;
        uint32_t stored_crc = 0;
        if (read_u16le(stream, header_size) != Status::ok) {
            return Status::read_error;
        }
        const Status basic = read_basic_header(reader, header_size, stored_crc);
        if (basic == Status::read_error) {
            return basic;
        }
        if (basic == Status::ok) {
            host_seek(stream, p, seek_from_start);
            position = p;
            return Status::ok;
        }
        pos = p + 1;
    }
    return Status::ok;
}
