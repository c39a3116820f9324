#include "archive/crc32.h"

#include "front/run_state.h"

uint32_t crc_table[256];

namespace {

// crc_slices[k][b] is the register change of byte b followed by k zero bytes,
// so that eight bytes can be folded with eight independent lookups. It gives
// the same register as folding the bytes one at a time through crc_table.
uint32_t crc_slices[8][256];

}  // namespace

void build_crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc_table[i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        crc_slices[0][i] = crc_table[i];
        for (int k = 1; k < 8; ++k) {
            const uint32_t previous = crc_slices[k - 1][i];
            crc_slices[k][i] = crc_table[previous & 0xFFu] ^ (previous >> 8);
        }
    }
}

uint32_t crc_update(uint32_t crc, const unsigned char* buffer, std::size_t count) {
    while (count >= 8) {
        const uint32_t low = crc ^ (uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 |
                                    uint32_t{buffer[2]} << 16 | uint32_t{buffer[3]} << 24);
        crc = crc_slices[7][low & 0xFFu] ^ crc_slices[6][(low >> 8) & 0xFFu] ^
              crc_slices[5][(low >> 16) & 0xFFu] ^ crc_slices[4][low >> 24] ^
              crc_slices[3][buffer[4]] ^ crc_slices[2][buffer[5]] ^
              crc_slices[1][buffer[6]] ^ crc_slices[0][buffer[7]];
        buffer += 8;
        count -= 8;
    }
    while (count-- > 0) {
        crc = crc_table[(crc ^ *buffer++) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
}

void crc_feed(const unsigned char* buffer, std::size_t count) {
    run.running_crc = crc_update(run.running_crc, buffer, count);
}
