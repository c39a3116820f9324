// The header format: its constants, flag bits and decoded fields.
#pragma once

#include <cstdint>

inline constexpr uint16_t header_id = 0xEA60;      // the bytes 0x60 0xEA
inline constexpr int max_header_size = 2600;
inline constexpr int fixed_fields_size = 30;        // bytes 0 to 29 of a basic header
inline constexpr int name_capacity = 512;           // 511 characters and a terminator

// The bits of a header's flags byte. Only encryption and the separator
// change how an entry is read; the others are shown in the listing alone.
enum HeaderFlag : uint8_t {
    flag_encrypted = 0x01,
    flag_volume = 0x04,         // the entry goes on in the archive's next volume: listing column V
    flag_extended_file = 0x08,  // the entry began in an earlier volume: listing column X
    flag_slash_names = 0x10,    // the name was stored with '/' between directories
    flag_backup = 0x20,         // listing column B
};

// The host system that made an entry (host_os): DOS, whose names are read
// in a DOS code page and whose attribute bits are restored.
inline constexpr uint8_t host_os_dos = 0;

// The entry types (file_type) that can be tested and extracted.
inline constexpr int file_type_binary = 0;
inline constexpr int file_type_text = 1;  // stored with each LF as CR LF

// The decoded fields of one header: the main header, or an entry header.
struct HeaderInfo {
    uint16_t header_size = 0;       // 0 for the end marker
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
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    int16_t entry_pos = 0;          // where the bare name begins in `name`
    uint16_t file_mode = 0;
    uint32_t header_crc = 0;
    char name[name_capacity] = {};

    bool has_flag(HeaderFlag flag) const { return (flags & flag) != 0; }
    bool made_on_dos() const { return host_os == host_os_dos; }
};
