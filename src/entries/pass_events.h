// What a pass over an archive reports as it goes. The entries layer never
// prints: the program turns each event into its lines on the console, and
// the library into what its callers get.
#pragma once

#include <cstdint>

#include "archive/header_format.h"
#include "entries/command.h"
#include "entries/listing.h"

// Why an entry cannot be decoded: the first reason that applies, in the
// order of the enumerators.
enum class Refusal : uint8_t {
    none,
    version,     // a minimum version this reader does not know
    encrypted,   // password encrypted
    method,      // a method this reader does not know
    file_type,   // neither binary nor text
};

// What became of one entry to test or extract.
enum class EntryOutcome : uint8_t {
    crc_ok,           // decoded, and its CRC matched
    crc_error,        // decoded, and its CRC did not match
    refused,          // not decodable by this reader (refusal_of)
    unsafe_name,      // its name would leave the directory
    exists,           // a directory entry of its name exists
    not_created,      // its file cannot be created
    no_memory,        // its file's stream could not be had
};

class PassEvents {
public:
    // The archive file is open and its main header is about to be looked
    // for.
    virtual void archive_opened(const char* archive_name) = 0;
    // The main header was read.
    virtual void archive_header(const HeaderInfo& main_header) = 0;
    // An entry was listed; files_done entries were listed before it.
    virtual void entry_listed(const HeaderInfo& header, int32_t files_done) = 0;
    // An entry to test or extract was refused; its data is skipped.
    virtual void entry_refused(const HeaderInfo& header, Refusal reason) = 0;
    // An entry's decoding begins: tested, or extracted into the file of
    // output_name (the host spelling the file was created under).
    virtual void entry_begins(const HeaderInfo& header, Command command, const char* output_name) = 0;
    // Decoding goes on: at an entry's start and before each block of its
    // bytes, entry_done of them decoded so far (an estimate, when a worker
    // decoded them and kept no bytes). Called on the thread that runs the
    // pass, never per byte. False cancels the entry's decoding.
    virtual bool progress_tick(uint64_t entry_done) = 0;
    // The entry's file was not made: a directory entry of that name exists,
    // or the file cannot be created there.
    virtual void entry_exists(const char* output_name) = 0;
    virtual void entry_not_created(const char* output_name) = 0;
    // Every byte of the entry was decoded; whether its CRC matched.
    virtual void entry_verdict(const HeaderInfo& header, bool crc_matches) = 0;
    // An entry to test or extract is done with, whatever became of it.
    // False ends the pass (cancelled).
    virtual bool entry_done(const HeaderInfo& header, EntryOutcome outcome) = 0;
    // The pass reached the end marker: the entries listed and their sizes,
    // or the entries tested or extracted.
    virtual void listing_totals(int32_t files_done, const ListingTotals& totals, const HeaderInfo& main_header) = 0;
    virtual void files_done(int32_t files_done) = 0;

    // Whether an entry's file may be made, written and closed before the
    // entries ahead of it are reported: only where nothing these events
    // reach can look at or change the directory while the pass runs, so
    // that no one can tell.
    virtual bool lets_files_be_made_ahead() const { return false; }

protected:
    PassEvents() = default;
    PassEvents(const PassEvents&) = default;
    PassEvents& operator=(const PassEvents&) = default;
    ~PassEvents() = default;
};
