#include "entries/file_time.h"

#include "host/host.h"

int apply_time_and_mode(const char* path, uint32_t time_stamp, uint16_t file_mode,
                        uint16_t host_os) {
    HostStream* stream = host_open(path, "r+b");
    if (stream == nullptr) {
        return -1;
    }
    const int result = host_set_date_time(stream, time_stamp);
    host_close(stream);
    if (host_os == 0 && host_set_attributes(path, file_mode & 0x27u) == -1) {
        return -1;
    }
    return result;
}
