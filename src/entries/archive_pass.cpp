#include "entries/archive_pass.h"

#include <cstdint>
#include <memory>

#include "entries/admission.h"
#include "entries/entry_reading.h"
#include "entries/parallel_pass.h"
#include "entries/test_extract.h"
#include "host/host.h"

namespace {

// The share of an entry's file in the work it gives (pass.work_before_threads).
constexpr uint64_t work_per_entry = 2048;

// The entries one by one, each decoded here. With share_from_work, returns
// as soon as the entries met, the next one among them, hold enough work for
// other threads: next_header then holds where that next one lies.
Status process_entries_one_by_one(PassState& pass, int64_t& next_header, int32_t& files_done,
                                  bool share_from_work, bool& shared) {
    // The decoders' working state, taken once for the whole pass.
    const std::unique_ptr<DecoderHere> here = std::make_unique<DecoderHere>(pass.reader.stream);
    uint64_t work = 0;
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
        if (share_from_work && header.method != 0 && can_decode(header)) {
            work += header.original_size + work_per_entry;
            if (work >= pass.work_before_threads) {
                shared = true;
                return Status::ok;
            }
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
    // Only decoding is worth spreading over threads, and only once there is
    // enough of it; one thread is the pass one by one.
    const bool share = threads > 1 && pass.command != Command::list;
    int64_t next_header = first_header;
    bool shared = false;
    if (const Status alone = process_entries_one_by_one(pass, next_header, files_done, share, shared);
        alone != Status::ok || !shared) {
        return alone;
    }
    return process_entries_in_parallel(pass, next_header, threads, files_done);
}

PassResult process_archive(Command command, const char* archive_name, int threads, int directory,
                           const DosCodePage& code_page, PassEvents& events, uint64_t work_before_threads) {
    PassState pass(command, events, code_page);
    pass.work_before_threads = work_before_threads;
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
