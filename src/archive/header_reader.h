// The header format and the reader of one header.
#pragma once

#include <cstdint>

#include "host/host.h"

inline constexpr uint16_t header_id = 0xEA60;      // the bytes 0x60 0xEA
inline constexpr int max_header_size = 2600;
inline constexpr int fixed_fields_size = 30;        // bytes 0 to 29 of a basic header
inline constexpr int name_capacity = 512;           // 511 characters and a terminator

inline constexpr uint8_t flag_encrypted = 0x01;
inline constexpr uint8_t flag_v = 0x04;
inline constexpr uint8_t flag_x = 0x08;
inline constexpr uint8_t flag_slash_names = 0x10;
inline constexpr uint8_t flag_b = 0x20;

inline constexpr uint8_t host_os_dos = 0;

// The decoded fields of the header read last: the main header first, then
// each entry header in turn.
struct HeaderInfo {
    uint16_t header_size = 0;
    uint8_t first_header_size = 0;
    uint8_t archiver_version = 0;
    uint8_t min_version = 0;
    uint8_t host_os = 0;
    uint8_t flags = 0;
    int method = 0;                 // 0 to 255
    int file_type = 0;              // 0 to 255
    uint32_t time_stamp = 0;        // packed DOS date and time
    // Sizes are unsigned 32-bit counts, up to 4 GiB - 1: an entry of 2 GiB
    // or more is ordinary data, never a negative size.
    // The entry's compressed bytes not yet taken from the archive: set by the
    // reader, counted down by the decoders as they take bytes.
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    int16_t entry_pos = 0;          // where the bare name begins in `name`
    uint16_t file_mode = 0;
    uint32_t header_crc = 0;
    char name[name_capacity] = {};
};

extern HeaderInfo header;

// Reads one header from stream. Returns 1 with `header` filled and the stream
// at the first byte after the header's extended headers (an entry's data), or
// 0 for the end marker (only header_size is written). Every fault ends the run.
int read_next_header(int is_main_header, HostStream* stream, const char* archive_name);

void strip_bit7(char* text);
void slashes_to_backslashes(char* text);
