// Builds OVK archives byte by byte for the tests. Every header field can be
// set, including the ones that make an archive broken: the header id, the
// size field, the header CRC, or the whole basic header as raw bytes.
//
// A header on disk: id (2 bytes), basic header size (2), the basic header,
// its CRC-32 (4), then extended headers (each: 16-bit size, the bytes, 4 more
// bytes) closed by a 16-bit 0. All numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_buffer.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace ovk_test {

inline constexpr std::uint16_t kHeaderId = 0xEA60;
inline constexpr std::array<std::uint8_t, 4> kEndMarker = {0x60, 0xEA, 0x00, 0x00};

// Standard CRC-32 (reflected, polynomial 0xEDB88320, register preset and
// result inverted). Incremental: crc32(b, crc32(a)) == crc32(a followed by b).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

// crc32 of `count` zero bytes following `previous`, in time logarithmic in
// count: the CRC of the data of entries gigabytes long.
std::uint32_t crc32_of_zeros(std::uint64_t count, std::uint32_t previous = 0);

// Packed DOS date and time: year - 1980 in bits 25-31, month 21-24, day
// 16-20, hour 11-15, minute 5-10, second / 2 in 0-4. No range checks.
std::uint32_t dos_time_stamp(int year, int month, int day, int hour, int minute, int second);

struct ExtendedHeader {
    Bytes data;                             // preceded on disk by its 16-bit size
    std::array<std::uint8_t, 4> trailer{};  // the 4 bytes that follow the data
};

struct HeaderFields {
    // The basic header, in its on-disk order.
    std::uint8_t first_header_size = 30;
    std::uint8_t archiver_version = 6;
    std::uint8_t min_version = 1;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t file_type = 0;
    std::uint8_t unused_7 = 0;
    std::uint32_t time_stamp = 0;
    std::uint32_t compressed_size = 0;  // in the main header: the modification date and time
    std::uint32_t original_size = 0;
    std::uint32_t file_crc = 0;
    std::uint16_t entry_pos = 0;
    std::uint16_t file_mode = 0;
    std::array<std::uint8_t, 2> unused_28{};
    // Byte strings; each is written followed by a byte 0. The name starts at
    // first_header_size when that is above 30 (the gap is filled with 0),
    // else right after the 30 fixed bytes.
    std::string name;
    std::string comment;

    // Overrides for broken archives.
    std::uint16_t header_id = kHeaderId;
    std::optional<std::uint16_t> header_size;  // size field only; the basic header bytes stay as they are
    std::optional<std::uint32_t> header_crc;   // else the CRC-32 of the basic header bytes
    std::optional<Bytes> raw_basic_header;     // exact basic header bytes, replacing all fields above
    std::vector<ExtendedHeader> extended_headers;
};

// The basic header: the raw bytes if given, else the fields laid out.
Bytes basic_header_bytes(const HeaderFields& fields);

// The whole header: id, size, basic header, header CRC, extended headers and
// the closing 16-bit 0.
Bytes header_bytes(const HeaderFields& fields);

// A main header as the writer of an archive makes it: file type 2, creation
// and modification date both `time_stamp`.
HeaderFields main_header_fields(std::string name, std::uint32_t time_stamp = 0);

struct CompressOptions {
    LzhOptions lzh;
    Method4Options method4;
};

// The compressed data of `plain` in method 0 (stored), 1-3 or 4.
// Throws std::invalid_argument for any other method.
Bytes compress(std::span<const std::uint8_t> plain, int method, const CompressOptions& options = {});

// An entry header and the data that follows it.
struct Entry {
    HeaderFields header;
    Bytes data;
};

// An entry for `plain` in `method`, with method, name, compressed_size,
// original_size and file_crc filled in and the other fields at their
// defaults. Change any field afterwards, e.g. file_crc for a CRC error.
Entry make_entry(std::string name, std::span<const std::uint8_t> plain, int method,
                 const CompressOptions& options = {});
Entry make_entry(std::string name, std::string_view plain, int method, const CompressOptions& options = {});

// Appends the parts of an archive in the order they are called.
class ArchiveBuilder {
public:
    ArchiveBuilder& leading_data(std::span<const std::uint8_t> bytes);  // anything before the archive
    ArchiveBuilder& main_header(const HeaderFields& fields);
    ArchiveBuilder& header(const HeaderFields& fields);  // a header without data
    ArchiveBuilder& entry(const Entry& entry);
    ArchiveBuilder& entry(const HeaderFields& fields, std::span<const std::uint8_t> data);
    ArchiveBuilder& end_marker();
    ArchiveBuilder& raw(std::span<const std::uint8_t> bytes);

    std::size_t size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }
    void write_to_file(const std::filesystem::path& path) const;

private:
    Bytes bytes_;
};

}  // namespace ovk_test
