// CRC-32 by tables, eight bytes a step: the folding of builds without
// libdeflate (the WebAssembly build).
#include <array>

#include "archive/crc32.h"

namespace {

// tables[k][b]: the register's change from byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        tables[0][byte] = value;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr CrcTables tables = make_tables();

uint32_t load_little_endian(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

uint32_t crc_update_by_tables(uint32_t crc_register, const unsigned char* buffer, std::size_t count) {
    uint32_t crc = crc_register;
    for (; count >= 8; count -= 8, buffer += 8) {
        const uint32_t low = crc ^ load_little_endian(buffer);
        const uint32_t high = load_little_endian(buffer + 4);
        crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^ tables[5][(low >> 16) & 0xFFu] ^
              tables[4][low >> 24] ^ tables[3][high & 0xFFu] ^ tables[2][(high >> 8) & 0xFFu] ^
              tables[1][(high >> 16) & 0xFFu] ^ tables[0][high >> 24];
    }
    for (; count > 0; --count, ++buffer) {
        crc = (crc >> 8) ^ tables[0][(crc ^ *buffer) & 0xFFu];
    }
    return crc;
}
