#include "archive/header_reader.h"

#include <cstring>

#include "archive/byte_input.h"
#include "archive/crc32.h"
#include "host/ascii_text.h"

namespace {

// The basic header just read decides every field. The buffer beyond it is
// cleared, so that a header shorter than its fixed fields reads the missing
// bytes as 0, a name that starts at or past its end is empty, and a name
// without its byte 0 ends where the basic header ends; nothing is taken from
// an earlier header, and no read leaves the buffer.
void clear_beyond_basic_header(ArchiveReader& reader, std::size_t header_size) {
    std::memset(reader.header_buffer + header_size, 0, max_header_size - header_size);
}

void decode_fixed_fields(ArchiveReader& reader) {
    HeaderInfo& header = reader.header;
    const unsigned char* bytes = reader.header_buffer;
    std::size_t& cursor = reader.header_cursor;
    cursor = 0;
    header.first_header_size = bytes[cursor++];
    header.archiver_version = bytes[cursor++];
    header.min_version = bytes[cursor++];
    header.host_os = bytes[cursor++];
    header.flags = bytes[cursor++];
    header.method = bytes[cursor++];
    header.file_type = bytes[cursor++];
    ++cursor;  // not used
    header.time_stamp = take_u32le(reader);
    header.compressed_size = take_u32le(reader);
    header.original_size = take_u32le(reader);
    header.file_crc = take_u32le(reader);
    header.entry_pos = static_cast<int16_t>(take_u16le(reader));
    header.file_mode = take_u16le(reader);
}

Status skip_extended_headers(HostStream* stream) {
    for (;;) {
        uint16_t size = 0;
        if (read_u16le(stream, size) != Status::ok) {
            return Status::read_error;
        }
        if (size == 0) {
            return Status::ok;
        }
        host_seek(stream, int64_t{size} + 4, seek_from_current);
    }
}

}  // namespace

Status read_basic_header(ArchiveReader& reader, uint16_t header_size, uint32_t& stored_crc) {
    if (header_size > max_header_size) {
        return Status::bad_header;
    }
    Crc32 crc;
    read_block_crc(reader.header_buffer, header_size, reader.stream, crc);
    if (read_u32le(reader.stream, stored_crc) != Status::ok) {
        return Status::read_error;
    }
    return crc.matches(stored_crc) ? Status::ok : Status::header_crc_error;
}

Status read_next_header(ArchiveReader& reader, HeaderRole role) {
    HeaderInfo& header = reader.header;
    uint16_t id = 0;
    if (read_u16le(reader.stream, id) != Status::ok) {
        return Status::read_error;
    }
    if (id != header_id) {
        return role == HeaderRole::main_header ? Status::not_an_archive : Status::bad_header;
    }
    if (read_u16le(reader.stream, header.header_size) != Status::ok) {
        return Status::read_error;
    }
    if (header.header_size == 0) {
        return Status::ok;
    }
    if (const Status basic = read_basic_header(reader, header.header_size, header.header_crc);
        basic != Status::ok) {
        return basic;
    }
    clear_beyond_basic_header(reader, header.header_size);
    decode_fixed_fields(reader);

    // first_header_size is at most 255, so the name's 511 characters lie
    // within the buffer whatever it says.
    copy_bounded(header.name,
                 reinterpret_cast<const char*>(reader.header_buffer + header.first_header_size),
                 name_capacity);
    if (!header.made_on_dos()) {
        strip_bit7(header.name);
    }
    if (header.has_flag(flag_slash_names)) {
        slashes_to_backslashes(header.name);
    }
    return skip_extended_headers(reader.stream);
}

void strip_bit7(char* text) {
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(*text & 0x7F);
    }
}

void slashes_to_backslashes(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '/') {
            *text = '\\';
        }
    }
}
