// Giving an extracted file its stored date, time and attributes.
#pragma once

#include <cstdint>

#include "archive/header_format.h"
#include "host/host.h"

// Sets the date and time of the file that stream has written, and for
// entries of the DOS host (host_os 0) its attribute bits (mask 0x27), through
// the open stream: after its last byte has gone out, before it is closed, so
// the settings reach the very file that was written, whatever its name now
// stands for, and a read-only umask cannot keep them away. Returns 0, or -1
// when a setting failed; nothing is printed. A failure to write out the held
// bytes leaves the stream failed, for host_close to report.
int apply_time_and_mode(HostStream* stream, uint32_t time_stamp, uint16_t file_mode, uint16_t host_os);
