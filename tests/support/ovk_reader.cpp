/*
 * Parses an archive held in memory in one forward pass and throws std::runtime_error at the first
 * thing that does not fit. read_archive moves a ByteCursor over the main header, then over pairs
 * of header and data until read_header returns nothing at the end marker. Each basic header is cut
 * out as a span of its own, so reading its fields and texts cannot run into the bytes behind it.
 * Entry data stays compressed, and file_crc is not compared with it.
 */
#include "ovk_reader.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovk_test {

namespace {

// Reads forward over borrowed bytes: the spans from take() point into the caller's buffer, so
// whatever must outlive it has to be copied.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::span<const std::uint8_t> take(std::size_t count) {
        // position_ never passes the size, so this subtraction cannot wrap, whereas position_ +
        // count could for a huge count.
        if (count > bytes_.size() - position_) {
            throw std::runtime_error("archive ends early at offset " + std::to_string(position_));
        }
        const auto part = bytes_.subspan(position_, count);
        position_ += count;
        return part;
    }

    std::uint8_t u8() { return take(1)[0]; }

    std::uint16_t u16() {
        const auto b = take(2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }

    std::uint32_t u32() {
        const auto b = take(4);
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }

    std::size_t position() const { return position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A text ended by a byte 0 within `bytes`, starting at `from`; the position
// after its byte 0 is returned through `from`.
std::string take_text(std::span<const std::uint8_t> bytes, std::size_t& from) {
    std::string text;
    while (true) {
        if (from >= bytes.size()) {
            throw std::runtime_error("text without its byte 0 in a basic header");
        }
        const std::uint8_t c = bytes[from++];
        if (c == 0) {
            return text;
        }
        text.push_back(static_cast<char>(c));
    }
}

HeaderFields decode_basic_header(std::span<const std::uint8_t> basic) {
    if (basic.size() < 30) {
        throw std::runtime_error("basic header shorter than its fixed fields");
    }
    ByteCursor in(basic);
    HeaderFields f;
    f.first_header_size = in.u8();
    f.archiver_version = in.u8();
    f.min_version = in.u8();
    f.host_os = in.u8();
    f.flags = in.u8();
    f.method = in.u8();
    f.file_type = in.u8();
    f.unused_7 = in.u8();
    f.time_stamp = in.u32();
    f.compressed_size = in.u32();
    f.original_size = in.u32();
    f.file_crc = in.u32();
    f.entry_pos = in.u16();
    f.file_mode = in.u16();
    // A braced list is evaluated left to right, so the two bytes keep their on-disk order.
    f.unused_28 = {in.u8(), in.u8()};
    // The texts are located through first_header_size rather than the cursor, which skips any
    // extra bytes between the 30 fixed ones and the name.
    std::size_t text_start = f.first_header_size;
    f.name = take_text(basic, text_start);
    f.comment = take_text(basic, text_start);
    return f;
}

// One header, or nothing at the end marker.
std::optional<HeaderFields> read_header(ByteCursor& in) {
    const std::size_t offset = in.position();
    if (in.u16() != kHeaderId) {
        throw std::runtime_error("no header id at offset " + std::to_string(offset));
    }
    const std::uint16_t size = in.u16();
    // The end marker is just the id and size 0, with no CRC after it, so this return has to come
    // before any further read.
    if (size == 0) {
        return std::nullopt;
    }
    const auto basic = in.take(size);
    HeaderFields fields = decode_basic_header(basic);
    fields.header_crc = in.u32();
    // The CRC covers the basic header only, not id and size. Decoding has already run, so a
    // missing byte 0 is reported ahead of a CRC mismatch.
    if (*fields.header_crc != crc32(basic)) {
        throw std::runtime_error("header CRC error at offset " + std::to_string(offset));
    }
    // Size 0 closes the list. The 4 trailer bytes are stored without being checked.
    for (std::uint16_t s = in.u16(); s != 0; s = in.u16()) {
        ExtendedHeader extended;
        const auto data = in.take(s);
        extended.data.assign(data.begin(), data.end());
        const auto trailer = in.take(4);
        std::copy(trailer.begin(), trailer.end(), extended.trailer.begin());
        fields.extended_headers.push_back(extended);
    }
    return fields;
}

}  // namespace

ReadArchive read_archive(std::span<const std::uint8_t> archive) {
    ByteCursor in(archive);
    ReadArchive result;
    std::optional<HeaderFields> main = read_header(in);
    if (!main) {
        throw std::runtime_error("end marker where the main header belongs");
    }
    result.main = *main;
    // Only headers read here are followed by data; in the main header compressed_size holds a date
    // and must not be used as a length.
    while (std::optional<HeaderFields> header = read_header(in)) {
        const auto data = in.take(header->compressed_size);
        result.entries.push_back(ReadEntry{*header, Bytes(data.begin(), data.end())});
    }
    result.end_offset = in.position();
    return result;
}

}  // namespace ovk_test
