#include "entries/listing.h"

#include <cstdio>
#include <cstring>

#include "host/dos_date_time.h"
#include "host/host.h"

const char* bare_name(const HeaderInfo& header) {
    const std::size_t length = std::strlen(header.name);
    if (header.entry_pos < 0) {
        return header.name;
    }
    const auto position = static_cast<std::size_t>(header.entry_pos);
    return header.name + (position < length ? position : length);
}

std::string name_on_host(const HeaderInfo& header, const char* stored_name, const DosCodePage& code_page) {
    return header.made_on_dos() ? host_name_from_dos(code_page, stored_name) : std::string(stored_name);
}

uint64_t compression_ratio(uint64_t compressed, uint64_t original) {
    uint64_t c = compressed;
    uint64_t o = original;
    // Scale c by 1000 as far as it stays within 2^31 - 1, and o down for the
    // rest. Sizes below 2^31 so get exactly the thousandths they always had;
    // larger sizes and totals, held in 64 bits, follow the same steps.
    for (int step = 0; step < 3; ++step) {
        if (c > 214748364u) {
            o /= 10;
        } else {
            c *= 10;
        }
    }
    // Rounding adds half of o; both are halved first when the sum would
    // leave 2^31 - 1.
    if (c + (o >> 1) > 2147483647u) {
        c >>= 1;
        o >>= 1;
    }
    if (o == 0) {
        return 0;
    }
    // The quotient is not cut to 16 bits: a ratio above 65.535 is shown as
    // it is, in a wider column, rather than wrapped round to a small one.
    return (c + (o >> 1)) / o;
}

void format_date_time(char* buffer, uint32_t time_stamp) {
    const DosDateTime t = unpack_dos_date_time(time_stamp);
    std::snprintf(buffer, date_text_capacity, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
}

void format_attributes(char* buffer, uint16_t m) {
    std::memcpy(buffer, "---W", 5);
    if ((m & 0x20) != 0) buffer[0] = 'A';
    if ((m & 0x04) != 0) buffer[1] = 'S';
    if ((m & 0x02) != 0) buffer[2] = 'H';
    if ((m & 0x01) != 0) buffer[3] = 'R';
}
