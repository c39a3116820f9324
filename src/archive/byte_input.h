// Reading the archive's headers: bytes, little-endian numbers, and blocks
// that are folded into the running CRC as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

// The basic header read last, and the position its fields are taken from.
extern unsigned char header_buffer[];
extern std::size_t header_cursor;

// The next byte; the end of the file or a read error ends the run with
// "Can't read file or unexpected end of file".
unsigned read_u8(HostStream* stream);
uint16_t read_u16le(HostStream* stream);
uint32_t read_u32le(HostStream* stream);

// Reads up to count bytes and folds exactly the bytes that arrived into the
// running CRC. A short read is left for the caller's next read to notice.
void read_block_crc(unsigned char* buffer, std::size_t count, HostStream* stream);

// Little-endian numbers at header_cursor, which moves on past them.
uint16_t take_u16le();
uint32_t take_u32le();
