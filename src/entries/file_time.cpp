/*
 * Tries a DOS entry's attributes even after the date failed; a failure of either is returned.
 */
#include "entries/file_time.h"

int apply_time_and_mode(HostStream* stream, uint32_t time_stamp, uint16_t file_mode, uint16_t host_os) {
    const int result = host_set_date_time(stream, time_stamp);
    if (host_os == host_os_dos && host_set_attributes(stream, file_mode & 0x27u) == -1) {
        return -1;
    }
    return result;
}
