#include "entries/listing.h"

#include <cstdio>
#include <cstring>

#include "host/dos_date_time.h"
#include "host/host.h"

namespace {

constexpr const char* type_letters = "BT?DV";

int type_index(int file_type) {
    return (file_type == 0 || file_type == 1 || file_type == 3 || file_type == 4) ? file_type : 2;
}

char mark(bool set, char mark_character) { return set ? mark_character : ' '; }

}  // namespace

const char* bare_name(const HeaderInfo& header) {
    const std::size_t length = std::strlen(header.name);
    if (header.entry_pos < 0) {
        return header.name;
    }
    const auto position = static_cast<std::size_t>(header.entry_pos);
    return header.name + (position < length ? position : length);
}

std::string name_on_host(const HeaderInfo& header, const char* stored_name) {
    return header.made_on_dos() ? host_name_from_dos(stored_name) : std::string(stored_name);
}

void print_listing_heading() {
    host_print("Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n");
    host_print("------------ ---------- ---------- ----- ----------------- -------- -----------\n");
}

void list_entry(const HeaderInfo& header, int32_t files_done, ListingTotals& totals) {
    if (files_done == 0) {
        print_listing_heading();
    }
    const uint64_t ratio = compression_ratio(header.compressed_size, header.original_size);
    totals.original += header.original_size;
    totals.compressed += header.compressed_size;

    char date_text[date_text_capacity];
    format_date_time(date_text, header.time_stamp);
    char attribute_text[attribute_text_capacity] = "    ";
    if (header.made_on_dos()) {
        format_attributes(attribute_text, header.file_mode);
    }
    // A name of more than 12 characters stands alone on its line.
    const int name_length = host_print_name(name_on_host(header, bare_name(header)).c_str(), 12);
    host_print(name_length <= 12 ? " " : "\n             ");
    host_print("%10lu %10lu %llu.%03u %s %08lX %4s%c%c%c%u%c%c%c\n",
               static_cast<unsigned long>(header.original_size),
               static_cast<unsigned long>(header.compressed_size),
               static_cast<unsigned long long>(ratio / 1000), static_cast<unsigned>(ratio % 1000),
               date_text + 2,
               static_cast<unsigned long>(header.file_crc), attribute_text,
               mark(header.has_flag(flag_b), '*'), type_letters[type_index(header.file_type)],
               mark(header.entry_pos > 0, '+'), static_cast<unsigned>(header.method),
               mark(header.has_flag(flag_encrypted), 'G'), mark(header.has_flag(flag_v), 'V'),
               mark(header.has_flag(flag_x), 'X'));
}

void print_listing_totals(int32_t files_done, const ListingTotals& totals, const char* archive_date_text) {
    host_print("------------ ---------- ---------- ----- -----------------\n");
    const uint64_t ratio = compression_ratio(totals.compressed, totals.original);
    host_print(" %5d files %10llu %10llu %llu.%03u %s\n", static_cast<int>(files_done),
               static_cast<unsigned long long>(totals.original),
               static_cast<unsigned long long>(totals.compressed),
               static_cast<unsigned long long>(ratio / 1000), static_cast<unsigned>(ratio % 1000),
               archive_date_text + 2);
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
