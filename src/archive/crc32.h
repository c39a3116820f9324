// The CRC-32 that guards every header and the decoded bytes of every entry:
// reflected, polynomial 0xEDB88320, register starting at all ones, checksum
// the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

// Folds bytes into a register and returns it, first byte first; a register
// is what Crc32 holds, not the checksum.
uint32_t crc_update(uint32_t crc_register, const unsigned char* buffer, std::size_t count);

// The same by tables, eight bytes a step, without libdeflate: what
// crc_update folds with where libdeflate is not built in.
uint32_t crc_update_by_tables(uint32_t crc_register, const unsigned char* buffer, std::size_t count);

// One checked stretch of bytes: a header's basic part, or an entry's
// decoded bytes.
class Crc32 {
public:
    void feed(const unsigned char* buffer, std::size_t count) {
        register_ = crc_update(register_, buffer, count);
    }
    // The checksum of the bytes fed so far, as an archive stores it.
    uint32_t value() const { return ~register_; }
    bool matches(uint32_t stored) const { return value() == stored; }

private:
    uint32_t register_ = 0xFFFFFFFFu;
};
