// The packed DOS date and time of headers: the date word in the high 16
// bits, the time word in the low 16, seconds counted in steps of two.
#pragma once

#include <cstdint>

struct DosDateTime {
    unsigned year;    // 1980 to 2107
    unsigned month;   // 0 to 15 as stored; 1 to 12 when valid
    unsigned day;     // 0 to 31
    unsigned hour;    // 0 to 31
    unsigned minute;  // 0 to 63
    unsigned second;  // 0 to 62
};

// The fields as stored, unchecked.
inline DosDateTime unpack_dos_date_time(uint32_t packed) {
    return {((packed >> 25) & 0x7Fu) + 1980, (packed >> 21) & 0x0Fu, (packed >> 16) & 0x1Fu,
            (packed >> 11) & 0x1Fu,          (packed >> 5) & 0x3Fu,  (packed & 0x1Fu) * 2};
}
