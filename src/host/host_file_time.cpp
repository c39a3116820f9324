// Packed DOS dates and attribute bits carried over to POSIX times and
// permissions.
#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "host/dos_date_time.h"
#include "host/host.h"

namespace {

bool is_leap_year(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(unsigned year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && is_leap_year(year)) ? 29 : days[month - 1];
}

// The packed value as a local time; false when its fields name no valid date
// or time (month 0 or 13, day 0 or 31 April, hour 24, minute 60, second 60).
bool packed_to_local_time(uint32_t packed, std::tm& local) {
    const auto [year, month, day, hour, minute, second] = unpack_dos_date_time(packed);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    local = std::tm{};
    local.tm_year = static_cast<int>(year) - 1900;
    local.tm_mon = static_cast<int>(month) - 1;
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    local.tm_isdst = -1;  // whether summer time applies is the host's to say
    return true;
}

// Held around mktime, which reads and on its first call sets the C
// library's time zone state: the C library may guard that state with a lock
// of its own, but one here makes conversions on several threads safe
// whatever the C library, and visible as such to ThreadSanitizer. One
// conversion per extracted file takes it.
std::mutex time_zone_lock;

}  // namespace

bool host_seconds_of_dos_time(uint32_t packed_date_time, int64_t& seconds) {
    std::tm local{};
    if (!packed_to_local_time(packed_date_time, local)) {
        return false;
    }
    std::time_t converted = -1;
    {
        const std::lock_guard<std::mutex> lock(time_zone_lock);
        converted = std::mktime(&local);
    }
    seconds = converted;
    return converted != static_cast<std::time_t>(-1);
}

int host_set_date_time(HostStream* stream, uint32_t packed_date_time) {
    int64_t seconds = 0;
    if (!host_seconds_of_dos_time(packed_date_time, seconds)) {
        return -1;
    }
    // Written bytes that are still held would change the time again when
    // they reach the file.
    if (host_flush(stream) != 0) {
        return -1;
    }
    timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_sec = static_cast<time_t>(seconds);
    return futimens(stream->fd, times) == 0 ? 0 : -1;
}

int host_set_attributes(HostStream* stream, unsigned attributes) {
    struct stat info {};
    if (fstat(stream->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    const mode_t before = info.st_mode & 07777;
    mode_t mode = before;
    if ((attributes & 0x01) != 0) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    if (mode == before) {
        return 0;
    }
    return fchmod(stream->fd, mode) == 0 ? 0 : -1;
}
