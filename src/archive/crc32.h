// The CRC-32 that guards every header and the decoded bytes of every entry:
// reflected, polynomial 0xEDB88320, register starting at all ones, checksum
// the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

extern uint32_t crc_table[256];

// Fills crc_table; done once before the archive is read.
void build_crc_table();

// Folds count bytes into run.running_crc, first byte first.
void crc_feed(const unsigned char* buffer, std::size_t count);

// Folds bytes into an explicit register and returns it; crc_feed's core.
uint32_t crc_update(uint32_t crc, const unsigned char* buffer, std::size_t count);
