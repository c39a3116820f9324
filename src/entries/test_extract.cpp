#include "entries/test_extract.h"

#include <cerrno>

#include "entries/admission.h"
#include "entries/entry_reading.h"
#include "entries/file_time.h"
#include "entries/listing.h"
#include "entries/output_name.h"
#include "host/ascii_text.h"
#include "host/host.h"

namespace {

EntryOutcome verdict(PassState& pass, const Crc32& crc) {
    const bool matches = crc.matches(pass.reader.header.file_crc);
    pass.events.entry_verdict(pass.reader.header, matches);
    return matches ? EntryOutcome::crc_ok : EntryOutcome::crc_error;
}

// Whether the entry can be decoded; a refusal is reported.
bool admitted(PassState& pass, EntryOutcome& outcome) {
    const Refusal refusal = refusal_of(pass.reader.header);
    if (refusal == Refusal::none) {
        return true;
    }
    pass.events.entry_refused(pass.reader.header, refusal);
    outcome = EntryOutcome::refused;
    return false;
}

// The one refusal a name earns before any directory is looked at: it leaves
// the current directory.
bool refused_as_unsafe(const std::string& name, EntryOutcome& outcome) {
    if (stays_in_current_directory(name.c_str())) {
        return false;
    }
    outcome = EntryOutcome::unsafe_name;
    return true;
}

// A name whose last part is empty names a directory, which exists; the
// empty name names nothing.
EntryOutcome refusal_of_directory_name(const std::string& name) {
    return name.empty() ? EntryOutcome::not_created : EntryOutcome::exists;
}

// Finds where the file of name goes: its directory (resolved under the
// pass's directory, never through a symbolic link) and its last component.
// False when no file can be made there, with outcome saying why.
bool place_for(PassState& pass, const std::string& name, int& directory, std::string& file_name,
               EntryOutcome& outcome) {
    if (refused_as_unsafe(name, outcome)) {
        return false;
    }
    directory = host_directory_of(pass.directory, name.c_str(), pass.listings, file_name);
    // (-1 alone: the current directory, AT_FDCWD, is negative too.)
    if (directory == -1) {
        outcome = EntryOutcome::not_created;
        return false;
    }
    if (file_name.empty()) {
        outcome = refusal_of_directory_name(name);
        return false;
    }
    // A directory that cannot be listed may hold the name in another case:
    // no file is made beside it.
    const int exists = host_exists_at(directory, file_name.c_str(), pass.listings);
    if (exists != 0) {
        outcome = exists > 0 ? EntryOutcome::exists : EntryOutcome::not_created;
        return false;
    }
    return true;
}

}  // namespace

std::string output_name_of(const HeaderInfo& header, bool with_paths, const DosCodePage& code_page) {
    // Converted names may be longer than stored ones; nothing is cut.
    std::string name = name_on_host(header, with_paths ? header.name : bare_name(header), code_page);
    if (!header.made_on_dos()) {
        upcase_in_place(name.data());
    }
    return name;
}

bool output_path_of(const std::string& name, std::vector<std::string>& parts, EntryOutcome& refusal) {
    if (refused_as_unsafe(name, refusal)) {
        return false;
    }
    parts = host_path_parts(name.c_str());
    // A last part '.' names a directory too, as the directory walk finds.
    if (parts.back().empty() || parts.back() == ".") {
        refusal = refusal_of_directory_name(name);
        return false;
    }
    return true;
}

Status test_entry(PassState& pass, EntryDecoder& decoder, DataReceiver receiver, EntryOutcome& outcome,
                  uint64_t& taken) {
    taken = 0;
    if (!admitted(pass, outcome)) {
        return Status::ok;
    }
    const HeaderInfo& header = pass.reader.header;
    pass.events.entry_begins(header, Command::test, nullptr);
    EntryBytesOut out(header, nullptr, receiver);
    Crc32 crc;
    if (const Status status = decoder.decode(header, pass.data_start, out, pass.events, crc, taken);
        status != Status::ok) {
        return status;
    }
    outcome = verdict(pass, crc);
    return Status::ok;
}

void make_entry_file(PassState& pass, const HeaderInfo& header, EntryFile& file) {
    file.made = true;
    if (refusal_of(header) != Refusal::none) {
        file.outcome = EntryOutcome::refused;
        return;
    }
    file.name = output_name_of(header, pass.command == Command::extract_with_paths, pass.code_page);
    if (!place_for(pass, file.name, file.directory, file.file_name, file.outcome)) {
        return;
    }
    const OpenMode mode = entry_file_form(header).text ? OpenMode::write_text : OpenMode::write_binary;
    file.stream = host_create_at(file.directory, file.file_name.c_str(), mode, pass.listings, pass.register_files);
    if (file.stream == nullptr) {
        file.outcome = errno == ENOMEM ? EntryOutcome::no_memory : EntryOutcome::not_created;
    }
}

Status finish_entry_file(HostStream* stream, uint32_t time_stamp, uint16_t file_mode, uint16_t host_os,
                         int directory, const char* file_name) {
    apply_time_and_mode(stream, time_stamp, file_mode, host_os);
    // A full disk may show only now, when the last held bytes go out (in the
    // date setter, the flush or the close): a file that did not reach the
    // disk whole is a failed write, never "CRC OK"; one of which nothing
    // reached the disk goes, so that a second run does not find it in the way.
    if (host_flush(stream) != 0) {
        host_close_abandoned_at(stream, directory, file_name);
        return Status::write_error;
    }
    if (host_close(stream) != 0) {
        return Status::write_error;
    }
    return Status::ok;
}

Status extract_entry(PassState& pass, EntryDecoder& decoder, EntryOutcome& outcome, uint64_t& taken) {
    EntryFile file;
    make_entry_file(pass, pass.reader.header, file);
    return extract_made_entry(pass, decoder, file, outcome, taken);
}

Status extract_made_entry(PassState& pass, EntryDecoder& decoder, EntryFile& file, EntryOutcome& outcome,
                          uint64_t& taken) {
    taken = 0;
    const HeaderInfo& header = pass.reader.header;
    if (file.stream == nullptr) {
        outcome = file.outcome;
        if (outcome == EntryOutcome::refused) {
            pass.events.entry_refused(header, refusal_of(header));
        } else if (outcome == EntryOutcome::exists) {
            pass.events.entry_exists(file.name.c_str());
        } else {
            pass.events.entry_not_created(file.name.c_str());
        }
        return Status::ok;
    }
    pass.events.entry_begins(header, pass.command, file.name.c_str());
    HostStream* const output = file.stream;
    file.stream = nullptr;
    EntryBytesOut out(header, output);
    Crc32 crc;
    const Status status = decoder.decode(header, pass.data_start, out, pass.events, crc, taken);
    if (decoder.finishes_file()) {
        // The thread that decoded the entry wrote, dated and closed its file.
        if (status != Status::ok) {
            return status;
        }
    } else if (status != Status::ok) {
        // The file keeps the bytes written so far, as at any end of the run;
        // one that received none goes.
        host_close_abandoned_at(output, file.directory, file.file_name.c_str());
        return status;
    } else if (const Status finished = finish_entry_file(output, header.time_stamp, header.file_mode,
                                                         header.host_os, file.directory, file.file_name.c_str());
               finished != Status::ok) {
        return finished;
    }
    outcome = verdict(pass, crc);
    return Status::ok;
}

Status test_or_extract_entry(PassState& pass, EntryDecoder& decoder, bool& counted, int64_t& next_header,
                             EntryFile* made) {
    const bool testing = pass.command == Command::test;
    EntryOutcome outcome = EntryOutcome::refused;
    uint64_t taken = 0;
    const Status status = testing           ? test_entry(pass, decoder, {}, outcome, taken)
                          : made != nullptr ? extract_made_entry(pass, decoder, *made, outcome, taken)
                                            : extract_entry(pass, decoder, outcome, taken);
    if (status != Status::ok) {
        return status;
    }
    counted = decoded(outcome);
    if (outcome == EntryOutcome::crc_error || (!testing && !counted)) {
        ++pass.error_count;
    }
    if (!pass.events.entry_done(pass.reader.header, outcome)) {
        return Status::cancelled;
    }
    next_header = counted ? header_after(pass.data_start, taken)
                          : header_after_skipping(pass.data_start, pass.reader.header.compressed_size);
    return Status::ok;
}
