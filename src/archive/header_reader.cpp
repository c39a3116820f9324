#include "archive/header_reader.h"

#include <cstring>

#include "archive/byte_input.h"
#include "archive/crc32.h"
#include "front/command_line.h"
#include "front/messages.h"
#include "front/run_state.h"

HeaderInfo header;

namespace {

// The basic header just read decides every field. The buffer beyond it is
// cleared, so that a header shorter than its fixed fields reads the missing
// bytes as 0, a name that starts at or past its end is empty, and a name
// without its byte 0 ends where the basic header ends; nothing is taken from
// an earlier header, and no read leaves the buffer.
void clear_beyond_basic_header(std::size_t header_size) {
    std::memset(header_buffer + header_size, 0, max_header_size - header_size);
}

void decode_fixed_fields() {
    header_cursor = 0;
    header.first_header_size = header_buffer[header_cursor++];
    header.archiver_version = header_buffer[header_cursor++];
    header.min_version = header_buffer[header_cursor++];
    header.host_os = header_buffer[header_cursor++];
    header.flags = header_buffer[header_cursor++];
    header.method = header_buffer[header_cursor++];
    header.file_type = header_buffer[header_cursor++];
    ++header_cursor;  // not used
    header.time_stamp = take_u32le();
    header.compressed_size = take_u32le();
    header.original_size = take_u32le();
    header.file_crc = take_u32le();
    header.entry_pos = static_cast<int16_t>(take_u16le());
    header.file_mode = take_u16le();
}

void skip_extended_headers(HostStream* stream) {
    for (uint16_t size = read_u16le(stream); size != 0; size = read_u16le(stream)) {
        host_seek(stream, int64_t{size} + 4, seek_from_current);
    }
}

}  // namespace

int read_next_header(int is_main_header, HostStream* stream, const char* archive_name) {
    if (read_u16le(stream) != header_id) {
        if (is_main_header != 0) {
            fatal_error(message::not_an_archive, archive_name);
        }
        fatal_error(message::bad_header);
    }
    header.header_size = read_u16le(stream);
    if (header.header_size == 0) {
        return 0;
    }
    if (header.header_size > max_header_size) {
        fatal_error(message::bad_header);
    }
    run.running_crc = 0xFFFFFFFFu;
    read_block_crc(header_buffer, header.header_size, stream);
    header.header_crc = read_u32le(stream);
    if (header.header_crc != (run.running_crc ^ 0xFFFFFFFFu)) {
        fatal_error(message::header_crc_error);
    }
    clear_beyond_basic_header(header.header_size);
    decode_fixed_fields();

    // first_header_size is at most 255, so the name's 511 characters lie
    // within the buffer whatever it says.
    copy_bounded(header.name,
                 reinterpret_cast<const char*>(header_buffer + header.first_header_size),
                 name_capacity);
    if (header.host_os != host_os_dos) {
        strip_bit7(header.name);
    }
    if ((header.flags & flag_slash_names) != 0) {
        slashes_to_backslashes(header.name);
    }
    skip_extended_headers(stream);
    return 1;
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
