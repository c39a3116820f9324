#include "entries/listing.h"

#include <cstdio>
#include <cstring>

#include "archive/header_reader.h"
#include "front/run_state.h"

namespace {

constexpr const char* type_letters = "BT?DV";

int type_index(int file_type) {
    return (file_type == 0 || file_type == 1 || file_type == 3 || file_type == 4) ? file_type : 2;
}

char mark(bool set, char mark_character) { return set ? mark_character : ' '; }

// Plain 32-bit sums: they wrap as the stored sizes' sums do.
int32_t add_wrapping(int32_t total, int32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(value));
}

}  // namespace

const char* bare_name() {
    const std::size_t length = std::strlen(header.name);
    if (header.entry_pos < 0) {
        return header.name;
    }
    const auto position = static_cast<std::size_t>(header.entry_pos);
    return header.name + (position < length ? position : length);
}

std::string name_on_host(const char* stored_name) {
    return header.host_os == host_os_dos ? host_name_from_dos(stored_name) : std::string(stored_name);
}

void print_listing_heading() {
    host_print("Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n");
    host_print("------------ ---------- ---------- ----- ----------------- -------- -----------\n");
}

void list_entry(int32_t files_done) {
    if (files_done == 0) {
        print_listing_heading();
    }
    const uint32_t ratio = compression_ratio(header.compressed_size, header.original_size);
    run.total_original = add_wrapping(run.total_original, header.original_size);
    run.total_compressed = add_wrapping(run.total_compressed, header.compressed_size);

    char date_text[date_text_capacity];
    format_date_time(date_text, header.time_stamp);
    char attribute_text[attribute_text_capacity] = "    ";
    if (header.host_os == host_os_dos) {
        format_attributes(attribute_text, header.file_mode);
    }
    // A name of more than 12 characters stands alone on its line.
    const int name_length = host_print_name(name_on_host(bare_name()).c_str(), 12);
    host_print(name_length <= 12 ? " " : "\n             ");
    host_print("%10ld %10ld %u.%03u %s %08lX %4s%c%c%c%u%c%c%c\n",
               static_cast<long>(header.original_size), static_cast<long>(header.compressed_size),
               ratio / 1000, ratio % 1000, date_text + 2,
               static_cast<unsigned long>(header.file_crc), attribute_text,
               mark((header.flags & flag_b) != 0, '*'), type_letters[type_index(header.file_type)],
               mark(header.entry_pos > 0, '+'), static_cast<unsigned>(header.method),
               mark((header.flags & flag_encrypted) != 0, 'G'),
               mark((header.flags & flag_v) != 0, 'V'), mark((header.flags & flag_x) != 0, 'X'));
}

void print_listing_totals(int32_t files_done, const char* archive_date_text) {
    host_print("------------ ---------- ---------- ----- -----------------\n");
    const uint32_t ratio = compression_ratio(run.total_compressed, run.total_original);
    host_print(" %5d files %10ld %10ld %u.%03u %s\n", static_cast<int>(files_done),
               static_cast<long>(run.total_original), static_cast<long>(run.total_compressed),
               ratio / 1000, ratio % 1000, archive_date_text + 2);
}

uint32_t compression_ratio(int32_t compressed, int32_t original) {
    int32_t c = compressed;
    int32_t o = original;
    // Scale c by 1000 as far as 32 bits allow, and o down for the rest. Sizes
    // of 2^31 and more read as negative; their products wrap as 32-bit values.
    for (int step = 0; step < 3; ++step) {
        if (c > 214748364) {
            o /= 10;
        } else {
            c = static_cast<int32_t>(static_cast<uint32_t>(c) * 10u);
        }
    }
    // Rounding adds half of o; halve both first when that would overflow.
    if (static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(o >> 1)) < c) {
        c >>= 1;
        o >>= 1;
    }
    if (o == 0) {
        return 0;
    }
    // The quotient is not cut to 16 bits: a ratio above 65.535 is shown as
    // it is, in a wider column, rather than wrapped round to a small one.
    const int64_t rounded = (int64_t{c} + (o >> 1)) / o;
    return static_cast<uint32_t>(rounded);
}

void format_date_time(char* buffer, uint32_t t) {
    std::snprintf(buffer, date_text_capacity, "%04u-%02u-%02u %02u:%02u:%02u",
                  ((t >> 25) & 0x7Fu) + 1980, (t >> 21) & 0x0Fu, (t >> 16) & 0x1Fu,
                  (t >> 11) & 0x1Fu, (t >> 5) & 0x3Fu, (t & 0x1Fu) * 2);
}

void format_attributes(char* buffer, uint16_t m) {
    std::memcpy(buffer, "---W", 5);
    if ((m & 0x20) != 0) buffer[0] = 'A';
    if ((m & 0x04) != 0) buffer[1] = 'S';
    if ((m & 0x02) != 0) buffer[2] = 'H';
    if ((m & 0x01) != 0) buffer[3] = 'R';
}
