// The reader of one header.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/status.h"

// Which header the archive pass expects: the first one of the archive, whose
// absence means the file is no archive, or any later one.
enum class HeaderRole { main_header, entry_header };

// Reads one header from the reader's stream into reader.header. On success
// the stream stands at the first byte after the header's extended headers
// (an entry's data); for the end marker only header.header_size is written,
// as 0. A missing id gives not_an_archive for the main header and
// bad_header for the others; a basic header over 2,600 bytes bad_header; a
// CRC that does not match header_crc_error; an early end read_error.
Status read_next_header(ArchiveReader& reader, HeaderRole role);

// Reads the basic header of header_size bytes into the reader's buffer and
// the CRC after it: ok when the CRC matches the bytes, header_crc_error when
// not, bad_header (nothing read) for a size over 2,600, read_error when the
// file ends before the CRC. The check that both the header reader and the
// start search make.
Status read_basic_header(ArchiveReader& reader, uint16_t header_size, uint32_t& stored_crc);

void strip_bit7(char* text);
void slashes_to_backslashes(char* text);
