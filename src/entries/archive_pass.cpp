#include "entries/archive_pass.h"

#include "archive/header_reader.h"
#include "archive/start_search.h"
#include "entries/admission.h"
#include "entries/listing.h"
#include "entries/test_extract.h"
#include "front/messages.h"
#include "front/run_state.h"

namespace {

// Prints the main header's creation date and, for writers of version 6 and
// later, its modification date (kept where entries keep compressed_size).
// archive_date_text is left holding the date printed last.
void print_archive_dates(char* archive_date_text) {
    format_date_time(archive_date_text, header.time_stamp);
    host_print("Archive created: %s", archive_date_text);
    if (header.archiver_version > 5) {
        format_date_time(archive_date_text, header.compressed_size);
        host_print(", modified: %s", archive_date_text);
    }
    host_print("\n");
}

// Deals with one entry; true when it counts among the files done.
bool process_entry(int32_t files_done) {
    switch (run.command) {
        case 'L':
            list_entry(files_done);
            skip_entry_data();
            return true;
        case 'T':
            return test_entry() != 0;
        default:  // E and X
            return extract_entry() != 0;
    }
}

}  // namespace

void process_archive() {
    run.archive = open_or_die(run.archive_name, "rb");
    host_print("Processing archive: %s\n", run.archive_name);
    const int64_t main_header_pos = locate_archive_start(run.archive);
    if (main_header_pos < 0) {
        fatal_error(message::not_an_archive, run.archive_name);
    }
    host_seek(run.archive, main_header_pos, seek_from_start);
    if (read_next_header(1, run.archive, run.archive_name) == 0) {
        fatal_error(message::invalid_comment_header);
    }
    char archive_date_text[date_text_capacity];
    print_archive_dates(archive_date_text);

    // Held in 32 bits so that the count never wraps.
    int32_t files_done = 0;
    while (read_next_header(0, run.archive, run.archive_name) != 0) {
        if (process_entry(files_done)) {
            ++files_done;
        }
    }
    if (run.command == 'L') {
        print_listing_totals(files_done, archive_date_text);
    } else {
        host_print("%5d file(s)\n", static_cast<int>(files_done));
    }
    host_close(run.archive);
    run.archive = nullptr;
}
