#include "work_bound.h"

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "archive/header_format.h"

namespace {

// Places in the basic header.
constexpr std::size_t method_offset = 5;
constexpr std::size_t compressed_size_offset = 12;
constexpr std::size_t original_size_offset = 16;

// The little-endian number of width bytes at offset in bytes, of which the
// first held are there; bytes beyond them read as 0, as the tool reads the
// fields missing from a short basic header.
std::uint32_t field(const std::uint8_t* bytes, std::size_t held, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && offset + i < held; ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::uint64_t entry_work_bound(const std::uint8_t* data, std::size_t size) {
    std::uint64_t work = 0;
    const std::uint8_t* const end = data + size;
    for (const std::uint8_t* id = data;; ++id) {
        id = static_cast<const std::uint8_t*>(std::memchr(id, header_id & 0xFF, static_cast<std::size_t>(end - id)));
        if (id == nullptr) break;
        // Id, size, basic header and CRC-32, all within the input.
        const auto left = static_cast<std::size_t>(end - id);
        if (left < 8 || id[1] != header_id >> 8) continue;
        const std::size_t basic_size = field(id, 4, 2, 2);
        if (basic_size == 0 || basic_size > max_header_size || basic_size > left - 8) continue;
        const std::uint8_t* const basic = id + 4;
        Crc32 crc;
        crc.feed(basic, basic_size);
        if (!crc.matches(field(basic + basic_size, 4, 0, 4))) continue;
        const std::uint32_t method = field(basic, basic_size, method_offset, 1);
        if (method == 0) {
            // A stored copy ends where the archive ends.
            work += std::min<std::uint64_t>(field(basic, basic_size, compressed_size_offset, 4), left);
        } else if (method <= 4) {
            work += field(basic, basic_size, original_size_offset, 4);
        }
    }
    return work;
}
