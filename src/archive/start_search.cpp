#include "archive/start_search.h"

#include "archive/byte_input.h"
#include "archive/header_reader.h"
#include "front/run_state.h"

namespace {

// Scans forward from pos, one byte at a time, for the first p below limit
// whose byte is 0x60 and whose next byte is 0xEA. The stream stands at pos on
// entry and after the 0xEA on success. A 0x60 not followed by 0xEA leaves its
// follower to be examined in turn, so 0x60 0x60 0xEA is found at its second
// byte.
int64_t find_header_id(HostStream* stream, int64_t pos, int64_t limit) {
    unsigned byte = read_u8(stream);
    for (int64_t p = pos; p < limit; ++p) {
        const unsigned next = read_u8(stream);
        if (byte == 0x60 && next == 0xEA) {
            return p;
        }
        byte = next;
    }
    return -1;
}

}  // namespace

int64_t locate_archive_start(HostStream* stream) {
    const int64_t start = host_tell(stream);
    host_seek(stream, 0, seek_from_end);
    int64_t limit = host_tell(stream) - 2;
    if (limit > search_limit) {
        limit = search_limit;
    }
    for (int64_t pos = start; pos < limit;) {
        host_seek(stream, pos, seek_from_start);
        const int64_t p = find_header_id(stream, pos, limit);
        if (p < 0) {
            return -1;
        }
        header.header_size = read_u16le(stream);
        if (header.header_size <= max_header_size) {
            run.running_crc = 0xFFFFFFFFu;
            read_block_crc(header_buffer, header.header_size, stream);
            const uint32_t stored_crc = read_u32le(stream);
            if (stored_crc == (run.running_crc ^ 0xFFFFFFFFu)) {
                host_seek(stream, p, seek_from_start);
                return p;
            }
        }
        pos = p + 1;
    }
    return -1;
}
