#include "archive/crc32.h"

#include <libdeflate.h>

#include "front/run_state.h"

uint32_t crc_table[256];

void build_crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc_table[i] = c;
    }
}

uint32_t crc_update(uint32_t crc, const unsigned char* buffer, std::size_t count) {
    // The library folds with carry-less multiplies where the processor has
    // them. It takes and returns the checksum, the complement of the
    // register, so the register is complemented on the way in and out. It
    // answers a null buffer with its initial value, so an empty run, whose
    // buffer may be null, is not handed to it.
    if (count == 0) {
        return crc;
    }
    return ~libdeflate_crc32(~crc, buffer, count);
}

void crc_feed(const unsigned char* buffer, std::size_t count) {
    run.running_crc = crc_update(run.running_crc, buffer, count);
}
