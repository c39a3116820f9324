// Reading the archive's headers: bytes, little-endian numbers, and the
// fields of the basic header held in the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/crc32.h"
#include "archive/status.h"
#include "host/host.h"

// The next byte or little-endian number; the end of the file or a read error
// gives Status::read_error.
Status read_u8(HostStream* stream, unsigned& value);
Status read_u16le(HostStream* stream, uint16_t& value);
Status read_u32le(HostStream* stream, uint32_t& value);

// Reads up to count bytes and folds exactly the bytes that arrived into crc.
// A short read is left for the caller's next read to notice.
void read_block_crc(unsigned char* buffer, std::size_t count, HostStream* stream, Crc32& crc);

// Little-endian numbers at the reader's header cursor, which moves on past
// them.
uint16_t take_u16le(ArchiveReader& reader);
uint32_t take_u32le(ArchiveReader& reader);
