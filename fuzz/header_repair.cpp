#include "header_repair.h"

#include <algorithm>

namespace {

constexpr std::size_t search_limit = 25000;
constexpr std::size_t max_basic_size = 2600;
constexpr std::size_t compressed_size_offset = 12;  // in the basic header

unsigned read_u16(const std::uint8_t* at) { return at[0] | static_cast<unsigned>(at[1]) << 8; }

void write_u16(std::uint8_t* at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t read_u32(const std::uint8_t* at) {
    return read_u16(at) | static_cast<std::uint32_t>(read_u16(at + 2)) << 16;
}

void write_u32(std::uint8_t* at, std::uint32_t value) {
    write_u16(at, value & 0xFFFFu);
    write_u16(at + 2, value >> 16);
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

bool is_header_id(const std::uint8_t* data, std::size_t size, std::size_t at) {
    return at + 1 < size && data[at] == 0x60 && data[at + 1] == 0xEA;
}

// The first position from `from` on holding a header id followed by a
// plausible size, or size when there is none.
std::size_t next_header(const std::uint8_t* data, std::size_t size, std::size_t from) {
    for (std::size_t at = from; at + 3 < size; ++at) {
        if (is_header_id(data, size, at) && read_u16(data + at + 2) <= max_basic_size) {
            return at;
        }
    }
    return size;
}

}  // namespace

void repair_headers(std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < search_limit && at + 1 < size && !is_header_id(data, size, at)) {
        ++at;
    }
    bool main_header = true;
    // Each header moves `at` forward by at least its 8 bytes of id, size and CRC.
    while (is_header_id(data, size, at) && at + 4 <= size) {
        std::size_t basic_size = read_u16(data + at + 2);
        if (basic_size == 0) {
            return;  // the end marker
        }
        if (at + 8 > size) {
            return;
        }
        if (basic_size > max_basic_size || at + 8 + basic_size > size) {
            basic_size = std::min(max_basic_size, size - at - 8);
            if (basic_size == 0) {
                return;  // no room for a basic header; a size of 0 would end the archive
            }
            write_u16(data + at + 2, basic_size);
        }
        std::uint8_t* basic = data + at + 4;
        // The extended headers, as far as the input holds them.
        std::size_t after = at + 8 + basic_size;
        while (after + 2 <= size && read_u16(data + after) != 0) {
            after += 2 + read_u16(data + after) + 4;
        }
        after += 2;
        if (after > size) {
            after = size;
        }
        if (!main_header && basic_size >= compressed_size_offset + 4) {
            const std::uint32_t claimed = read_u32(basic + compressed_size_offset);
            const std::size_t end = after + claimed;
            if (claimed > size - after || !is_header_id(data, size, end)) {
                write_u32(basic + compressed_size_offset,
                          static_cast<std::uint32_t>(next_header(data, size, after) - after));
            }
        }
        write_u32(basic + basic_size, crc32(basic, basic_size));
        if (!main_header && basic_size >= compressed_size_offset + 4) {
            after += read_u32(basic + compressed_size_offset);
        }
        main_header = false;
        at = after;
    }
}
