// The listing: heading, one line per entry, totals, and the texts of dates,
// attributes and ratios.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int date_text_capacity = 24;   // 19 characters and a terminator
inline constexpr int attribute_text_capacity = 5;

// Prints the current entry's line, with the heading first when no entry was
// listed before it, and adds its sizes to the totals.
void list_entry(int32_t files_done);
void print_listing_heading();
void print_listing_totals(int32_t files_done, const char* archive_date_text);

// compressed / original in thousandths, rounded; 0 when original is 0.
uint32_t compression_ratio(int32_t compressed, int32_t original);

// "YYYY-MM-DD HH:MM:SS" of a packed DOS date and time, fields unchecked.
void format_date_time(char* buffer, uint32_t time_stamp);

// "ASHR" letters of the archive, system, hidden and read-only bits, '-' for
// a clear bit and 'W' for a writable file.
void format_attributes(char* buffer, uint16_t file_mode);

// The current entry's name without its stored directory part: the name from
// entry_pos on, kept within the name (a negative entry_pos gives the whole
// name, one beyond the name's end gives the empty text).
const char* bare_name();

// A name of the current entry as the host spells it: for an entry made on DOS
// carried out of its code page (host_name_from_dos); other hosts' names, whose
// bit 7 the header reader has cleared, as they are.
std::string name_on_host(const char* stored_name);
