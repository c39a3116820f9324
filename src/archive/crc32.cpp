#include "archive/crc32.h"

#ifndef DEOVK_CRC_BY_TABLES
#include <libdeflate.h>
#endif

uint32_t crc_update(uint32_t crc_register, const unsigned char* buffer, std::size_t count) {
#ifdef DEOVK_CRC_BY_TABLES
    return crc_update_by_tables(crc_register, buffer, count);
#else
    // The library folds with carry-less multiplies where the processor has
    // them. It takes and returns the checksum, the complement of the
    // register, so the register is complemented on the way in and out. It
    // answers a null buffer with its initial value, so an empty run, whose
    // buffer may be null, is not handed to it.
    if (count == 0) {
        return crc_register;
    }
    return ~libdeflate_crc32(~crc_register, buffer, count);
#endif
}
