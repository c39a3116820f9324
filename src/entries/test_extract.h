// Testing and extracting one entry: the steps both the program and the
// library take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/status.h"
#include "entries/entry_decoder.h"
#include "entries/output_sink.h"
#include "entries/pass_state.h"

// Decodes the current entry (its data at pass.data_start) through decoder
// and checks its CRC without writing; receiver, when given, gets the
// decoded bytes. outcome: crc_ok, crc_error or refused. taken: the bytes of
// the data the decoding took (0 when it was refused). A failure that ends
// the entry's decoding is returned; outcome is then undefined.
Status test_entry(PassState& pass, EntryDecoder& decoder, DataReceiver receiver, EntryOutcome& outcome,
                  uint64_t& taken);

// An entry's file as the steps that must come in archive order left it:
// admission, the place and the exists test, the exclusive create. They may
// be taken before the entry's turn, by the thread that reports it.
struct EntryFile {
    bool made = false;  // the steps were taken
    // Without a stream: why there is no file (refused, unsafe_name, exists,
    // not_created or no_memory).
    EntryOutcome outcome = EntryOutcome::refused;
    std::string name;       // as the host spells it
    int directory = -1;     // where it was made
    std::string file_name;  // in directory
    HostStream* stream = nullptr;
};

// Takes the steps in archive order for the entry of header (E and X),
// telling nobody: the reports come with extract_made_entry.
void make_entry_file(PassState& pass, const HeaderInfo& header, EntryFile& file);

// The last steps of an entry's file once every byte has been written to it:
// its date, time and attributes, then the flush and the close. A failure
// gives write_error; the file that received nothing then goes.
Status finish_entry_file(HostStream* stream, uint32_t time_stamp, uint16_t file_mode, uint16_t host_os,
                         int directory, const char* file_name);

// Decodes the current entry through decoder into a new file under
// pass.directory (commands E and X), named by its bare name or its stored
// path; the file gets its date, time and attributes. outcome: crc_ok or
// crc_error when it was decoded, else why not. A failure that ends the
// entry's decoding is returned, the file left as at any end of the run (one
// that received no byte removed).
Status extract_entry(PassState& pass, EntryDecoder& decoder, EntryOutcome& outcome, uint64_t& taken);

// extract_entry with the file made before (file.made): reports what became
// of it, and decodes into it. The stream is closed (file.stream nullptr)
// once the entry has been decoded, whatever became of it.
Status extract_made_entry(PassState& pass, EntryDecoder& decoder, EntryFile& file, EntryOutcome& outcome,
                          uint64_t& taken);

// The name the entry's file is created under, as the host spells it:
// upper-cased (a to z) for entries of other hosts than DOS.
std::string output_name_of(const HeaderInfo& header, bool with_paths, const DosCodePage& code_page);

// Where extracting makes the file of the entry whose output name (as
// output_name_of gives it) is name, told without touching the disk: true
// with its directories and file name in parts, each as the host creates it
// under the extraction's directory; or false with the outcome that refuses
// it (a name that would leave the directory, or one that names a directory).
bool output_path_of(const std::string& name, std::vector<std::string>& parts, EntryOutcome& refusal);

// The one of the two that pass.command asks for (T, or E and X), with the
// run's count: counted is true when the entry counts among the files done;
// an entry's error (a CRC error; when extracting, a refusal or a file not
// made) is added to pass.error_count. next_header receives where the next
// header lies. made: the entry's file made before, when it was.
Status test_or_extract_entry(PassState& pass, EntryDecoder& decoder, bool& counted, int64_t& next_header,
                             EntryFile* made = nullptr);
