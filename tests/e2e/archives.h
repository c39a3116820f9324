// Archives shared by the end-to-end tests, all made by the test-side writer.
#pragma once

#include <string>

#include "ovk_writer.h"

namespace e2e {

// 2001-02-03 04:05:06, the date of the small example archive.
inline const std::uint32_t example_time = 0x2A4320A3;

// A stored entry of that file type, dated example_time, with the archive
// attribute.
inline ovk_test::Entry stored(const std::string& name, const std::string& content, int file_type = 0) {
    ovk_test::Entry entry = ovk_test::make_entry(name, content, 0);
    entry.header.file_type = static_cast<std::uint8_t>(file_type);
    entry.header.time_stamp = example_time;
    entry.header.file_mode = 0x20;
    return entry;
}

// The 104-byte example archive: a main header named ARC.OVK and one stored
// text entry HI.TXT holding "hi\n", with the archive attribute.
inline ovk_test::Entry example_entry() { return stored("HI.TXT", "hi\n", 1); }

// An archive of a main header (dated example_time), the given entries and
// the end marker.
inline ovk_test::Bytes archive_of(std::initializer_list<ovk_test::Entry> entries) {
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    for (const ovk_test::Entry& entry : entries) builder.entry(entry);
    builder.end_marker();
    return builder.bytes();
}

inline ovk_test::Bytes example_archive() { return archive_of({example_entry()}); }

// The lines every run over an archive made by archive_of prints first.
inline std::string archive_opening(const std::string& archive_name) {
    return "Processing archive: " + archive_name +
           "\nArchive created: 2001-02-03 04:05:06, modified: 2001-02-03 04:05:06\n";
}

inline const std::string listing_heading =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

inline const std::string totals_dashes =
    "------------ ---------- ---------- ----- -----------------\n";

}  // namespace e2e
