// An archive opened by the library: the pass state it shares with the
// program's steps, its main header, and the current entry with the names
// the caller is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/status.h"
#include "deovk.h"
#include "entries/entry_decoder.h"
#include "entries/output_sink.h"
#include "entries/pass_state.h"
#include "host/host.h"
#include "lib/library_events.h"
#include "lib/pull_read.h"

struct deovk_archive {
    deovk_archive() = default;
    deovk_archive(const deovk_archive&) = delete;
    deovk_archive& operator=(const deovk_archive&) = delete;
    ~deovk_archive();

    bool open = false;  // false once deovk_close has run
    // A call is running on the handle: its callback may call in, and is
    // refused (DEOVK_ERR_BUSY); deovk_free from it releases the handle once
    // that call has returned.
    bool busy = false;
    bool free_when_idle = false;
    LibraryEvents events{*this};
    // The code page that names of entries made on DOS are read in.
    DosCodePage code_page;
    // The reader, the current entry's header and data start, the directory
    // listings of the files extracted.
    PassState pass{Command::test, events, code_page};
    HeaderInfo main_header;
    int64_t start_offset = 0;
    int64_t archive_size = 0;
    // The current entry, and where the next header is to be read.
    bool has_entry = false;
    int64_t next_header = 0;
    // What deovk_next_entry keeps giving once the entries ended: DEOVK_END
    // or the header error met; 0 while they go on.
    int entries_ended = 0;
    std::string name;       // the host spelling of the stored name
    std::string bare_name;  // the same, without the stored directory part
    // The decoders and their working state, made at the first decoding.
    std::unique_ptr<DecoderHere> decoder;
    // The current entry's pull read under way, if any.
    std::unique_ptr<PullRead, PullReadRelease> pull;
    // The last failure: its code, the host's errno behind it, and where in
    // the archive the damage lies (-1: not damage).
    deovk_error last_error{sizeof(deovk_error), DEOVK_OK, 0, -1};
};

// Takes stream (a reading stream the handle then owns) and reads the main
// header; a failure leaves the handle unopened, stream closed.
Status open_archive(deovk_archive& archive, HostStream* stream);

// Closes the archive file; the handle stays, closed.
void close_archive(deovk_archive& archive);

// Reads the next entry's header: DEOVK_OK, DEOVK_END or an error code.
int next_entry(deovk_archive& archive);

// DEOVK_OK when the current entry can be decoded, else DEOVK_ERR_UNSUPPORTED
// or DEOVK_ERR_ENCRYPTED.
int decodability(const HeaderInfo& header);

// The code of an entry's outcome, as the entry calls return it.
int code_of_outcome(const HeaderInfo& header, EntryOutcome outcome);

// Decodes the current entry, its bytes to receiver when given: DEOVK_OK,
// DEOVK_ERR_CRC once every byte went out with a CRC that does not match, or
// the error that stopped it.
int test_current_entry(deovk_archive& archive, DataReceiver receiver);

// Decodes the current entry into a new file below dirfd (an open directory
// or AT_FDCWD), named by its stored path (with_paths) or its bare name,
// with the program's rules. Returns a deovk.h code.
int extract_current_entry(deovk_archive& archive, int dirfd, bool with_paths);

// Tests (command test) or extracts every entry from the handle's position
// to the end, on `threads` threads, telling on_entry of each. Returns a
// deovk.h code.
int process_remaining_entries(deovk_archive& archive, Command command, int dirfd, int threads,
                              deovk_entry_callback on_entry, void* user);

// Spells the current entry's names in the handle's code page.
void spell_names(deovk_archive& archive);

// The current entry's fields, with the names spell_names made.
deovk_entry_info entry_info_of(const deovk_archive& archive);
