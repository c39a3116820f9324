#include "entries/test_extract.h"

#include <string>

#include "decode/byte_source.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "entries/admission.h"
#include "entries/entry_decoder.h"
#include "entries/file_time.h"
#include "entries/listing.h"
#include "entries/output_name.h"
#include "entries/output_sink.h"
#include "host/ascii_text.h"
#include "host/host.h"

namespace {

constexpr OpenMode output_open_modes[2] = {OpenMode::write_binary, OpenMode::write_text};

void report_crc_verdict(PassState& pass, const Crc32& crc) {
    if (crc.matches(pass.reader.header.file_crc)) {
        host_print("CRC OK\n");
    } else {
        host_print("CRC error!\n");
        ++pass.error_count;
    }
}

// An entry that gets no file: its data is skipped and an error counted.
void skip_unwritten_entry(PassState& pass) {
    skip_entry_data(pass.reader);
    ++pass.error_count;
}

}  // namespace

Status DecoderOnStream::decode(ArchiveReader& reader, HostStream* output, ProgressIndicator& progress,
                               Crc32& crc) {
    const HeaderInfo& header = reader.header;
    EntryOutput out(header, output, progress);
    Status status = Status::ok;
    if (header.method == 0) {
        status = copy_stored(reader, out);
    } else {
        // The decoders' working state, for this entry alone.
        DecoderState state;
        ByteSource source = ByteSource::over_stream(reader.stream);
        const CompressedEntry entry{header.compressed_size, header.original_size};
        uint32_t compressed_left = 0;
        // Methods 1, 2 and 3 share one decoder; admission lets no other
        // through.
        status = header.method == 4 ? expand_method_4(state, source, entry, out, compressed_left)
                                    : expand_methods_1_to_3(state, source, entry, out, compressed_left);
    }
    crc = out.crc();
    return status;
}

Status extract_entry(PassState& pass, EntryDecoder& decoder, bool& decoded) {
    decoded = false;
    const HeaderInfo& header = pass.reader.header;
    if (!admit_entry(pass.reader)) {
        ++pass.error_count;
        return Status::ok;
    }
    // Converted names may be longer than stored ones; nothing is cut.
    std::string output_name =
        name_on_host(header, pass.command == Command::extract ? bare_name(header) : header.name);
    if (!header.made_on_dos()) {
        upcase_in_place(output_name.data());
    }
    const char* name = output_name.c_str();
    const bool safe = stays_in_current_directory(name);
    if (safe && path_exists(name) != 0) {
        host_print_name(name, 25);
        host_print(" exists, Skipped ");
        host_print_name(name, 0);
        host_print("\n");
        skip_unwritten_entry(pass);
        return Status::ok;
    }
    HostStream* output = safe ? host_open(name, output_open_modes[header.file_type & 1]) : nullptr;
    if (output == nullptr) {
        host_print("Can't open ");
        host_print_name(name, 0);
        host_print("\n");
        skip_unwritten_entry(pass);
        return Status::ok;
    }
    host_print("Extracting ");
    host_print_name(name, 25);
    if (!header.made_on_dos() && header.file_type == 0) {
        host_print("  Binary file!");
    }
    host_print("  ");
    Crc32 crc;
    if (const Status status = decoder.decode(pass.reader, output, pass.progress, crc); status != Status::ok) {
        // The file keeps the bytes written so far, as at any end of the run;
        // one that received none goes.
        host_close_abandoned(output);
        return status;
    }
    apply_time_and_mode(output, header.time_stamp, header.file_mode, header.host_os);
    // A full disk may show only now, when the last buffered bytes go out (in
    // the date setter or the close; a failed stream fails its close): a file
    // that did not reach the disk whole is a failed write, never "CRC OK".
    if (host_close(output) != 0) {
        return Status::write_error;
    }
    report_crc_verdict(pass, crc);
    decoded = true;
    return Status::ok;
}

Status test_entry(PassState& pass, EntryDecoder& decoder, bool& decoded) {
    decoded = false;
    const HeaderInfo& header = pass.reader.header;
    if (!admit_entry(pass.reader)) {
        return Status::ok;
    }
    host_print("Testing    ");
    host_print_name(name_on_host(header, header.name).c_str(), 25);
    host_print("  ");
    Crc32 crc;
    if (const Status status = decoder.decode(pass.reader, nullptr, pass.progress, crc); status != Status::ok) {
        return status;
    }
    report_crc_verdict(pass, crc);
    decoded = true;
    return Status::ok;
}

Status test_or_extract_entry(PassState& pass, EntryDecoder& decoder, bool& decoded) {
    return pass.command == Command::test ? test_entry(pass, decoder, decoded)
                                         : extract_entry(pass, decoder, decoded);
}
