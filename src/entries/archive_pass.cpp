#include "entries/archive_pass.h"

#include <memory>

#include "entries/entry_reading.h"
#include "entries/parallel_pass.h"
#include "entries/test_extract.h"
#include "host/host.h"

namespace {

// The entries one by one, each decoded here.
Status process_entries_one_by_one(PassState& pass, int64_t next_header, int32_t& files_done) {
    // The decoders' working state, taken once for the whole pass.
    const std::unique_ptr<DecoderHere> here = std::make_unique<DecoderHere>(pass.reader.stream);
    for (;;) {
        pass.header_position = next_header;
        if (const Status next = read_entry_header_at(pass.reader, next_header, pass.data_start);
            next != Status::ok) {
            return next;
        }
        const HeaderInfo& header = pass.reader.header;
        if (header.header_size == 0) {
            return Status::ok;
        }
        bool counted = false;
        if (pass.command == Command::list) {
            pass.events.entry_listed(header, files_done);
            pass.totals.add(header);
            next_header = header_after_skipping(pass.data_start, header.compressed_size);
            counted = true;
        } else if (const Status entry = test_or_extract_entry(pass, *here, counted, next_header);
                   entry != Status::ok) {
            return entry;
        }
        if (counted) {
            ++files_done;
        }
    }
}

// From the main header to the last entry, on an open archive.
Status read_archive(PassState& pass, const char* archive_name, int threads) {
    pass.events.archive_opened(archive_name);
    int64_t start = -1;
    if (const Status main = read_main_header(pass.reader, start); main != Status::ok) {
        return main;
    }
    const HeaderInfo main_header = pass.reader.header;
    pass.events.archive_header(main_header);
    // Held in 32 bits so that the count never wraps.
    int32_t files_done = 0;
    if (const Status entries = process_entries(pass, host_tell(pass.reader.stream), threads, files_done);
        entries != Status::ok) {
        return entries;
    }
    if (pass.command == Command::list) {
        pass.events.listing_totals(files_done, pass.totals, main_header);
    } else {
        pass.events.files_done(files_done);
    }
    return Status::ok;
}

}  // namespace

Status process_entries(PassState& pass, int64_t first_header, int threads, int32_t& files_done) {
    // Only decoding is worth spreading over threads; one thread is the pass
    // one by one.
    if (threads > 1 && pass.command != Command::list) {
        return process_entries_in_parallel(pass, first_header, threads, files_done);
    }
    return process_entries_one_by_one(pass, first_header, files_done);
}

PassResult process_archive(Command command, const char* archive_name, int threads, int directory,
                           const DosCodePage& code_page, PassEvents& events) {
    PassState pass(command, events, code_page);
    pass.directory = directory;
    pass.register_files = true;
    KeptListings* listings = host_new_kept_listings();
    if (listings == nullptr) {
        return {Status::out_of_memory, 0};
    }
    pass.listings = listings;
    pass.reader.stream = host_open(archive_name, OpenMode::read);
    if (pass.reader.stream == nullptr) {
        host_free_kept_listings(listings);
        return {Status::cannot_open, 0};
    }
    const Status status = read_archive(pass, archive_name, threads);
    host_close(pass.reader.stream);
    host_free_kept_listings(listings);
    return {status, pass.error_count};
}
