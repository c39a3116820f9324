/*
 * Lays out archive headers as little-endian bytes, computes their CRCs and joins them with
 * compressed data into an archive. make_entry compresses the plain bytes and fills in the header
 * fields that depend on them; header_bytes later turns those fields into disk form, putting
 * overrides in place of computed values. ArchiveBuilder appends each part to one byte buffer
 * through raw() and checks no order, so the caller must add main header, entries and end marker in
 * sequence. write_to_file then saves the buffer as it stands.
 */
#include "ovk_writer.h"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace ovk_test {

namespace {

// Entry i is what eight single-bit CRC steps make of the register value i. For 128, seven shifts
// bring it down to 1, and the eighth shifts that bit out and leaves 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
    }
}

// A byte 0 inside the text would end it early for a reader such as take_text.
void put_text(Bytes& out, std::string_view text) {
    const Bytes bytes = to_bytes(text);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back(0);
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint16_t size_field(std::size_t size) {
    if (size > 0xFFFF) {
        throw std::invalid_argument("a header part is longer than its 16-bit size field allows");
    }
    return static_cast<std::uint16_t>(size);
}

// Writes exactly 30 bytes, in the order decode_basic_header reads them; a change to one needs the
// same change in the other.
void put_fixed_fields(Bytes& out, const HeaderFields& f) {
    out.push_back(f.first_header_size);
    out.push_back(f.archiver_version);
    out.push_back(f.min_version);
    out.push_back(f.host_os);
    out.push_back(f.flags);
    out.push_back(f.method);
    out.push_back(f.file_type);
    out.push_back(f.unused_7);
    put_u32(out, f.time_stamp);
    put_u32(out, f.compressed_size);
    put_u32(out, f.original_size);
    put_u32(out, f.file_crc);
    put_u16(out, f.entry_pos);
    put_u16(out, f.file_mode);
    append(out, f.unused_28);
}

// Each extended header needs at least one data byte, because a size of 0 is what closes the list.
void put_extended_headers(Bytes& out, const std::vector<ExtendedHeader>& headers) {
    for (const ExtendedHeader& extended : headers) {
        put_u16(out, size_field(extended.data.size()));
        append(out, extended.data);
        append(out, extended.trailer);
    }
    put_u16(out, 0);
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // Undoes the final inversion of the previous result, so the register goes on where it stopped.
    // A previous value of 0 gives the usual preset of all ones.
    std::uint32_t reg = previous ^ 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        reg = kCrcTable[(reg ^ b) & 0xFFu] ^ (reg >> 8);
    }
    return reg ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
    return crc32(to_bytes(bytes), previous);
}

namespace {

// The CRC register change of one zero byte is linear over GF(2): a 32 x 32
// bit matrix, held as the images of the 32 single-bit registers.
using RegisterMap = std::array<std::uint32_t, 32>;

// Because the map is linear, the image of a register is the XOR of the images of its set bits.
std::uint32_t map_register(const RegisterMap& map, std::uint32_t reg) {
    std::uint32_t image = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (((reg >> bit) & 1u) != 0) {
            image ^= map[static_cast<std::size_t>(bit)];
        }
    }
    return image;
}

}  // namespace

// Walks the binary digits of count while step grows from 1 to 2, 4, 8 zero bytes. For count 5
// (binary 101) the 1-byte and the 4-byte maps are applied and the 2-byte map is skipped. The order
// does not matter, since all the maps are powers of the same one.
std::uint32_t crc32_of_zeros(std::uint64_t count, std::uint32_t previous) {
    RegisterMap step{};  // one zero byte, then squared: 2, 4, 8, ... bytes
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint32_t reg = 1u << bit;
        // This is the table step of crc32 with a data byte of 0, run on a register with a single
        // bit set.
        step[static_cast<std::size_t>(bit)] = kCrcTable[reg & 0xFFu] ^ (reg >> 8);
    }
    std::uint32_t reg = previous ^ 0xFFFFFFFFu;
    for (; count != 0; count >>= 1) {
        if ((count & 1u) != 0) {
            reg = map_register(step, reg);
        }
        // Sending each image through step once more doubles the number of zero bytes covered. The
        // results go to a separate array because step is still being read until the loop ends.
        RegisterMap squared{};
        for (std::size_t bit = 0; bit < 32; ++bit) {
            squared[bit] = map_register(step, step[bit]);
        }
        step = squared;
    }
    return reg ^ 0xFFFFFFFFu;
}

// 2024-03-15 10:30:20 becomes 44, 3, 15, 10, 30 and 10 in their fields, which is 0x586F53CA. An
// odd second is rounded down to the even one before it.
std::uint32_t dos_time_stamp(int year, int month, int day, int hour, int minute, int second) {
    const auto field = [](int value, int shift) { return static_cast<std::uint32_t>(value) << shift; };
    return field(year - 1980, 25) | field(month, 21) | field(day, 16) | field(hour, 11) | field(minute, 5) |
           field(second / 2, 0);
}

Bytes basic_header_bytes(const HeaderFields& fields) {
    if (fields.raw_basic_header) {
        return *fields.raw_basic_header;
    }
    Bytes basic;
    put_fixed_fields(basic, fields);
    // Padding only ever lengthens the header: a first_header_size of 34 adds four zero bytes,
    // while 30 or less adds none.
    if (basic.size() < fields.first_header_size) {
        basic.resize(fields.first_header_size, 0);
    }
    put_text(basic, fields.name);
    put_text(basic, fields.comment);
    return basic;
}

Bytes header_bytes(const HeaderFields& fields) {
    const Bytes basic = basic_header_bytes(fields);
    Bytes out;
    // The 10 bytes are id, size, CRC and the closing 16-bit 0; extended headers come on top.
    out.reserve(basic.size() + 10);
    put_u16(out, fields.header_id);
    // The argument of value_or is evaluated even when header_size is set, so a basic header above
    // 65,535 bytes throws in either case.
    put_u16(out, fields.header_size.value_or(size_field(basic.size())));
    append(out, basic);
    put_u32(out, fields.header_crc.value_or(crc32(basic)));
    put_extended_headers(out, fields.extended_headers);
    return out;
}

HeaderFields main_header_fields(std::string name, std::uint32_t time_stamp) {
    HeaderFields fields;
    fields.file_type = 2;
    fields.time_stamp = time_stamp;
    fields.compressed_size = time_stamp;
    fields.name = std::move(name);
    return fields;
}

Bytes compress(std::span<const std::uint8_t> plain, int method, const CompressOptions& options) {
    switch (method) {
    case 0:
        return Bytes(plain.begin(), plain.end());
    case 1:
    // Methods 1 to 3 share one encoder and give the same bytes for the same options; only the
    // method field in the header tells them apart.
    case 2:
    case 3:
        return lzh_encode(plain, options.lzh);
    case 4:
        return method4_encode(plain, options.method4);
    default:
        throw std::invalid_argument("compress: method must be 0 to 4");
    }
}

Entry make_entry(std::string name, std::span<const std::uint8_t> plain, int method, const CompressOptions& options) {
    Entry entry;
    // Compressing first means that a method outside 0 to 4 throws before it is narrowed to a byte
    // below. The sizes are narrowed to 32 bits unchecked, so the caller has to keep them under 4
    // GiB, as ovk_pack does for its input.
    entry.data = compress(plain, method, options);
    entry.header.method = static_cast<std::uint8_t>(method);
    entry.header.name = std::move(name);
    entry.header.compressed_size = static_cast<std::uint32_t>(entry.data.size());
    entry.header.original_size = static_cast<std::uint32_t>(plain.size());
    entry.header.file_crc = crc32(plain);
    return entry;
}

Entry make_entry(std::string name, std::string_view plain, int method, const CompressOptions& options) {
    return make_entry(std::move(name), to_bytes(plain), method, options);
}

ArchiveBuilder& ArchiveBuilder::leading_data(std::span<const std::uint8_t> bytes) {
    return raw(bytes);
}

ArchiveBuilder& ArchiveBuilder::main_header(const HeaderFields& fields) {
    return header(fields);
}

ArchiveBuilder& ArchiveBuilder::header(const HeaderFields& fields) {
    return raw(header_bytes(fields));
}

ArchiveBuilder& ArchiveBuilder::entry(const Entry& e) {
    return entry(e.header, e.data);
}

// The data is appended as given and not compared with compressed_size, so the two can be made to
// disagree.
ArchiveBuilder& ArchiveBuilder::entry(const HeaderFields& fields, std::span<const std::uint8_t> data) {
    header(fields);
    return raw(data);
}

ArchiveBuilder& ArchiveBuilder::end_marker() {
    return raw(kEndMarker);
}

ArchiveBuilder& ArchiveBuilder::raw(std::span<const std::uint8_t> bytes) {
    append(bytes_, bytes);
    return *this;
}

void ArchiveBuilder::write_to_file(const std::filesystem::path& path) const {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    // One check after the write also covers a failed open, because a stream that did not open
    // stays in its failed state.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace ovk_test
