#include "archive/byte_input.h"

#include "archive/crc32.h"
#include "archive/header_reader.h"
#include "front/messages.h"

unsigned char header_buffer[max_header_size];
std::size_t header_cursor = 0;

unsigned read_u8(HostStream* stream) {
    const int byte = host_get_byte(stream);
    if (byte < 0) {
        fatal_error(message::read_error);
    }
    return static_cast<unsigned>(byte);
}

uint16_t read_u16le(HostStream* stream) {
    const unsigned low = read_u8(stream);
    const unsigned high = read_u8(stream);
    return static_cast<uint16_t>(low | high << 8);
}

uint32_t read_u32le(HostStream* stream) {
    const uint32_t low = read_u16le(stream);
    const uint32_t high = read_u16le(stream);
    return low | high << 16;
}

void read_block_crc(unsigned char* buffer, std::size_t count, HostStream* stream) {
    const std::size_t arrived = host_read(buffer, 1, count, stream);
    crc_feed(buffer, arrived);
}

uint16_t take_u16le() {
    const unsigned char* p = header_buffer + header_cursor;
    header_cursor += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t take_u32le() {
    const uint32_t low = take_u16le();
    const uint32_t high = take_u16le();
    return low | high << 16;
}
