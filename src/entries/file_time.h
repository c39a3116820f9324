// Giving an extracted file its stored date, time and attributes.
#pragma once

#include <cstdint>

// Reopens the closed file, sets its date and time, and for entries of the
// DOS host (host_os 0) its attribute bits (mask 0x27). Returns 0, or -1 when
// the file could not be reopened or a setting failed; nothing is printed.
int apply_time_and_mode(const char* path, uint32_t time_stamp, uint16_t file_mode,
                        uint16_t host_os);
