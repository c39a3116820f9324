// A small reader of well-formed archives, for checking what the test-side
// writer and ovk_pack produce. It reads from offset 0 (no leading data),
// checks every header id and header CRC, and throws std::runtime_error on
// anything else it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_buffer.h"
#include "ovk_writer.h"

namespace ovk_test {

struct ReadEntry {
    HeaderFields header;  // fields as stored; header_crc holds the stored CRC
    Bytes data;           // the compressed_size bytes after the header
};

struct ReadArchive {
    HeaderFields main;
    std::vector<ReadEntry> entries;
    std::size_t end_offset = 0;  // first byte after the end marker
};

ReadArchive read_archive(std::span<const std::uint8_t> archive);

}  // namespace ovk_test
