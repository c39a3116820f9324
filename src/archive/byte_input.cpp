/*
 * Reads little-endian numbers from two places. The read functions build on read_u8, consume the
 * stream and report failure as a Status. The take functions consume the header buffer in memory
 * and check no bounds, so the caller must keep the cursor inside it.
 */
#include "archive/byte_input.h"

Status read_u8(HostStream* stream, unsigned& value) {
    const int byte = host_get_byte(stream);
    if (byte < 0) {
        return Status::read_error;
    }
    value = static_cast<unsigned>(byte);
    return Status::ok;
}

Status read_u16le(HostStream* stream, uint16_t& value) {
    unsigned low = 0;
    unsigned high = 0;
    // The || fixes the order, low byte first; on failure value keeps its old content.
    if (read_u8(stream, low) != Status::ok || read_u8(stream, high) != Status::ok) {
        return Status::read_error;
    }
    value = static_cast<uint16_t>(low | high << 8);
    return Status::ok;
}

Status read_u32le(HostStream* stream, uint32_t& value) {
    uint16_t low = 0;
    uint16_t high = 0;
    if (read_u16le(stream, low) != Status::ok || read_u16le(stream, high) != Status::ok) {
        return Status::read_error;
    }
    // Widened before the shift, because a uint16_t would be promoted to a signed int.
    value = uint32_t{low} | uint32_t{high} << 16;
    return Status::ok;
}

void read_block_crc(unsigned char* buffer, std::size_t count, HostStream* stream, Crc32& crc) {
    const std::size_t arrived = host_read(buffer, 1, count, stream);
    crc.feed(buffer, arrived);
}

uint16_t take_u16le(ArchiveReader& reader) {
    const unsigned char* p = reader.header_buffer + reader.header_cursor;
    reader.header_cursor += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t take_u32le(ArchiveReader& reader) {
    // Separate statements, since operands of | may be evaluated in either order and each call
    // moves the cursor.
    const uint32_t low = take_u16le(reader);
    const uint32_t high = take_u16le(reader);
    return low | high << 16;
}
