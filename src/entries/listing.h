// The listing: heading, one line per entry, totals, and the texts of dates,
// attributes and ratios.
#pragma once

#include <cstdint>
#include <string>

#include "archive/header_format.h"
#include "entries/pass_state.h"

inline constexpr int date_text_capacity = 24;   // 19 characters and a terminator
inline constexpr int attribute_text_capacity = 5;

// Prints the entry's line, with the heading first when no entry was listed
// before it, and adds its sizes to the totals.
void list_entry(const HeaderInfo& header, int32_t files_done, ListingTotals& totals);
void print_listing_heading();
void print_listing_totals(int32_t files_done, const ListingTotals& totals, const char* archive_date_text);

// compressed / original in thousandths, rounded; 0 when original is 0.
// Takes sizes and totals alike; neither is ever read as negative.
uint64_t compression_ratio(uint64_t compressed, uint64_t original);

// "YYYY-MM-DD HH:MM:SS" of a packed DOS date and time, fields unchecked.
void format_date_time(char* buffer, uint32_t time_stamp);

// "ASHR" letters of the archive, system, hidden and read-only bits, '-' for
// a clear bit and 'W' for a writable file.
void format_attributes(char* buffer, uint16_t file_mode);

// The entry's name without its stored directory part: the name from
// entry_pos on, kept within the name (a negative entry_pos gives the whole
// name, one beyond the name's end gives the empty text).
const char* bare_name(const HeaderInfo& header);

// A name of the entry as the host spells it: for an entry made on DOS carried
// out of its code page (host_name_from_dos); other hosts' names, whose bit 7
// the header reader has cleared, as they are.
std::string name_on_host(const HeaderInfo& header, const char* stored_name);
