// The CRC-32 that guards every header and the decoded bytes of every entry:
// reflected, polynomial 0xEDB88320, register starting at all ones, checksum
// the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

// crc_table[b] is the register change of the byte b: folding one byte is
// crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8). It defines the checksum;
// the bulk folding below gives exactly the register this rule gives.
extern uint32_t crc_table[256];

// Fills crc_table; done once before the archive is read.
void build_crc_table();

// Folds count bytes into run.running_crc, first byte first.
void crc_feed(const unsigned char* buffer, std::size_t count);

// Folds bytes into an explicit register and returns it; crc_feed's core.
uint32_t crc_update(uint32_t crc, const unsigned char* buffer, std::size_t count);
