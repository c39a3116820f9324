#include "front/console_report.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace {

constexpr const char* type_letters = "BT?DV";

int type_index(int file_type) {
    return (file_type == 0 || file_type == 1 || file_type == 3 || file_type == 4) ? file_type : 2;
}

char mark(bool set, char mark_character) { return set ? mark_character : ' '; }

// The date the listing's totals show: the archive's last change where the
// main header keeps one, else its creation.
uint32_t shown_archive_date(const HeaderInfo& main_header) {
    return has_modified_date(main_header) ? modified_date(main_header) : main_header.time_stamp;
}

}  // namespace

void print_listing_heading() {
    host_print("Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n");
    host_print("------------ ---------- ---------- ----- ----------------- -------- -----------\n");
}

ListingColumns listing_columns(const HeaderInfo& header, const DosCodePage& code_page) {
    ListingColumns columns;
    columns.name = name_on_host(header, bare_name(header), code_page);
    std::snprintf(columns.original, sizeof columns.original, "%10lu",
                  static_cast<unsigned long>(header.original_size));
    std::snprintf(columns.compressed, sizeof columns.compressed, "%10lu",
                  static_cast<unsigned long>(header.compressed_size));
    const uint64_t ratio = compression_ratio(header.compressed_size, header.original_size);
    std::snprintf(columns.ratio, sizeof columns.ratio, "%llu.%03u", static_cast<unsigned long long>(ratio / 1000),
                  static_cast<unsigned>(ratio % 1000));
    char date_text[date_text_capacity];
    format_date_time(date_text, header.time_stamp);
    std::snprintf(columns.date_time, sizeof columns.date_time, "%s", date_text + 2);
    std::snprintf(columns.crc, sizeof columns.crc, "%08lX", static_cast<unsigned long>(header.file_crc));
    std::memcpy(columns.attributes, "    ", attribute_text_capacity);
    if (header.made_on_dos()) {
        format_attributes(columns.attributes, header.file_mode);
    }
    std::snprintf(columns.marks, sizeof columns.marks, "%c%c%c%u%c%c%c", mark(header.has_flag(flag_backup), '*'),
                  type_letters[type_index(header.file_type)], mark(header.entry_pos > 0, '+'),
                  static_cast<unsigned>(header.method), mark(header.has_flag(flag_encrypted), 'G'),
                  mark(header.has_flag(flag_volume), 'V'), mark(header.has_flag(flag_extended_file), 'X'));
    return columns;
}

void print_listing_line(const HeaderInfo& header, const DosCodePage& code_page) {
    const ListingColumns columns = listing_columns(header, code_page);
    // A name of more than 12 characters stands alone on its line.
    const int name_length = host_print_name(columns.name.c_str(), 12);
    host_print(name_length <= 12 ? " " : "\n             ");
    host_print("%s %s %s %s %s %s%s\n", columns.original, columns.compressed, columns.ratio, columns.date_time,
               columns.crc, columns.attributes, columns.marks);
}

const char* verdict_text(bool crc_matches) { return crc_matches ? "CRC OK" : "CRC error!"; }

std::string refusal_text(const HeaderInfo& header, Refusal reason) {
    char text[64];
    switch (reason) {
        case Refusal::version:
            std::snprintf(text, sizeof text, "Unsupported version: %d, ", header.min_version);
            break;
        case Refusal::encrypted:
            std::snprintf(text, sizeof text, "File is password encrypted, ");
            break;
        case Refusal::method:
            std::snprintf(text, sizeof text, "Unsupported method: %d, ", header.method);
            break;
        case Refusal::file_type:
        case Refusal::none:
            std::snprintf(text, sizeof text, "Unsupported file type: %d, ", header.file_type);
            break;
    }
    return std::string(text) + "Skipped";
}

void ConsoleReport::archive_opened(const char* archive_name) {
    host_print("Processing archive: %s\n", archive_name);
}

void ConsoleReport::archive_header(const HeaderInfo& main_header) {
    char date_text[date_text_capacity];
    format_date_time(date_text, main_header.time_stamp);
    host_print("Archive created: %s", date_text);
    if (has_modified_date(main_header)) {
        format_date_time(date_text, modified_date(main_header));
        host_print(", modified: %s", date_text);
    }
    host_print("\n");
}

void ConsoleReport::entry_listed(const HeaderInfo& header, int32_t files_done) {
    if (files_done == 0) {
        print_listing_heading();
    }
    print_listing_line(header, code_page_);
}

void ConsoleReport::entry_refused(const HeaderInfo& header, Refusal reason) {
    host_print("%s ", refusal_text(header, reason).c_str());
    host_print_name(name_on_host(header, header.name, code_page_).c_str(), 0);
    host_print("\n");
}

void ConsoleReport::entry_begins(const HeaderInfo& header, Command command, const char* output_name) {
    if (command == Command::test) {
        host_print("Testing    ");
        host_print_name(name_on_host(header, header.name, code_page_).c_str(), 25);
    } else {
        host_print("Extracting ");
        host_print_name(output_name, 25);
        if (!header.made_on_dos() && header.file_type == file_type_binary) {
            host_print("  Binary file!");
        }
    }
    host_print("  ");
}

void ConsoleReport::entry_exists(const char* output_name) {
    host_print_name(output_name, 25);
    host_print(" exists, Skipped ");
    host_print_name(output_name, 0);
    host_print("\n");
}

void ConsoleReport::entry_not_created(const char* output_name) {
    host_print("Can't open ");
    host_print_name(output_name, 0);
    host_print("\n");
}

void ConsoleReport::entry_verdict(const HeaderInfo&, bool crc_matches) { host_print("%s\n", verdict_text(crc_matches)); }

void ConsoleReport::listing_totals(int32_t files_done, const ListingTotals& totals, const HeaderInfo& main_header) {
    char date_text[date_text_capacity];
    format_date_time(date_text, shown_archive_date(main_header));
    host_print("------------ ---------- ---------- ----- -----------------\n");
    const uint64_t ratio = compression_ratio(totals.compressed, totals.original);
    host_print(" %5d files %10llu %10llu %llu.%03u %s\n", static_cast<int>(files_done),
               static_cast<unsigned long long>(totals.original),
               static_cast<unsigned long long>(totals.compressed),
               static_cast<unsigned long long>(ratio / 1000), static_cast<unsigned>(ratio % 1000), date_text + 2);
}

void ConsoleReport::files_done(int32_t files_done) { host_print("%5d file(s)\n", static_cast<int>(files_done)); }
