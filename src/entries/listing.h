// The listing's figures and texts: totals, ratios, dates, attributes and
// the names an entry is shown and created under.
#pragma once

#include <cstdint>
#include <string>

#include "archive/header_format.h"
#include "host/host.h"

inline constexpr int date_text_capacity = 24;   // 19 characters and a terminator
inline constexpr int attribute_text_capacity = 5;

// Sums of the listed entries' unsigned 32-bit sizes, in 64 bits so that
// they never wrap.
struct ListingTotals {
    uint64_t original = 0;
    uint64_t compressed = 0;

    void add(const HeaderInfo& header) {
        original += header.original_size;
        compressed += header.compressed_size;
    }
};

// compressed / original in thousandths, rounded; 0 when original is 0.
// Takes sizes and totals alike; neither is ever read as negative.
uint64_t compression_ratio(uint64_t compressed, uint64_t original);

// "YYYY-MM-DD HH:MM:SS" of a packed DOS date and time, fields unchecked.
void format_date_time(char* buffer, uint32_t time_stamp);

// "ASHR" letters of the archive, system, hidden and read-only bits, '-' for
// a clear bit and 'W' for a writable file.
void format_attributes(char* buffer, uint16_t file_mode);

// Writers of version 6 and later keep the archive's modification date in
// the main header, where entries keep their compressed size.
inline bool has_modified_date(const HeaderInfo& main_header) { return main_header.archiver_version > 5; }
inline uint32_t modified_date(const HeaderInfo& main_header) { return main_header.compressed_size; }

// The entry's name without its stored directory part: the name from
// entry_pos on, kept within the name (a negative entry_pos gives the whole
// name, one beyond the name's end gives the empty text).
const char* bare_name(const HeaderInfo& header);

// A name of the entry as the host spells it: for an entry made on DOS carried
// out of code_page (host_name_from_dos); other hosts' names, whose bit 7
// the header reader has cleared, as they are.
std::string name_on_host(const HeaderInfo& header, const char* stored_name, const DosCodePage& code_page);
