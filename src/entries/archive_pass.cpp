#include "entries/archive_pass.h"

#include "archive/header_reader.h"
#include "archive/start_search.h"
#include "entries/admission.h"
#include "entries/listing.h"
#include "entries/parallel_pass.h"
#include "entries/pass_state.h"
#include "entries/test_extract.h"
#include "host/host.h"

namespace {

// Prints the main header's creation date and, for writers of version 6 and
// later, its modification date (kept where entries keep compressed_size).
// archive_date_text is left holding the date printed last.
void print_archive_dates(const HeaderInfo& header, char* archive_date_text) {
    format_date_time(archive_date_text, header.time_stamp);
    host_print("Archive created: %s", archive_date_text);
    if (header.archiver_version > 5) {
        format_date_time(archive_date_text, header.compressed_size);
        host_print(", modified: %s", archive_date_text);
    }
    host_print("\n");
}

// Deals with one entry; counted is true when it counts among the files done.
Status process_entry(PassState& pass, int32_t files_done, bool& counted) {
    if (pass.command == Command::list) {
        list_entry(pass.reader.header, files_done, pass.totals);
        skip_entry_data(pass.reader);
        counted = true;
        return Status::ok;
    }
    DecoderOnStream on_stream;
    return test_or_extract_entry(pass, on_stream, counted);
}

// The entries one by one, each decoded here.
Status process_entries_one_by_one(PassState& pass, int32_t& files_done) {
    for (;;) {
        if (const Status next = read_next_header(pass.reader, HeaderRole::entry_header); next != Status::ok) {
            return next;
        }
        if (pass.reader.header.header_size == 0) {
            return Status::ok;
        }
        bool counted = false;
        if (const Status entry = process_entry(pass, files_done, counted); entry != Status::ok) {
            return entry;
        }
        if (counted) {
            ++files_done;
        }
    }
}

// From the main header to the last entry, on an open archive.
Status read_archive(PassState& pass, const char* archive_name, int threads) {
    host_print("Processing archive: %s\n", archive_name);
    int64_t main_header_pos = -1;
    if (const Status search = locate_archive_start(pass.reader, main_header_pos); search != Status::ok) {
        return search;
    }
    if (main_header_pos < 0) {
        return Status::not_an_archive;
    }
    host_seek(pass.reader.stream, main_header_pos, seek_from_start);
    if (const Status main = read_next_header(pass.reader, HeaderRole::main_header); main != Status::ok) {
        return main;
    }
    if (pass.reader.header.header_size == 0) {
        return Status::invalid_comment_header;
    }
    char archive_date_text[date_text_capacity];
    print_archive_dates(pass.reader.header, archive_date_text);

    // Held in 32 bits so that the count never wraps.
    int32_t files_done = 0;
    // Only decoding is worth spreading over threads; one thread is the pass
    // one by one.
    const bool parallel = threads > 1 && pass.command != Command::list;
    const Status entries = parallel ? process_entries_in_parallel(pass, threads, files_done)
                                    : process_entries_one_by_one(pass, files_done);
    if (entries != Status::ok) {
        return entries;
    }
    if (pass.command == Command::list) {
        print_listing_totals(files_done, pass.totals, archive_date_text);
    } else {
        host_print("%5d file(s)\n", static_cast<int>(files_done));
    }
    return Status::ok;
}

}  // namespace

PassResult process_archive(Command command, const char* archive_name, int threads) {
    PassState pass;
    pass.command = command;
    pass.reader.stream = host_open(archive_name, OpenMode::read);
    if (pass.reader.stream == nullptr) {
        return {Status::cannot_open, 0};
    }
    const Status status = read_archive(pass, archive_name, threads);
    host_close(pass.reader.stream);
    return {status, pass.error_count};
}
