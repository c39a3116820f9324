#include "entries/test_extract.h"

#include <string>

#include "archive/header_reader.h"
#include "decode/decoders.h"
#include "entries/admission.h"
#include "entries/file_time.h"
#include "entries/listing.h"
#include "entries/output_name.h"
#include "entries/output_sink.h"
#include "front/command_line.h"
#include "front/messages.h"
#include "front/run_state.h"

namespace {

constexpr const char* output_open_modes[2] = {"wb", "w"};

void run_decoder() {
    run.running_crc = 0xFFFFFFFFu;
    switch (header.method) {
        case 0:
            copy_stored();
            break;
        case 4:
            expand_method_4();
            break;
        default:  // 1, 2 and 3; admission lets no other method through
            expand_methods_1_to_3();
            break;
    }
}

void report_crc_verdict() {
    if ((run.running_crc ^ 0xFFFFFFFFu) == header.file_crc) {
        host_print("CRC OK\n");
    } else {
        host_print("CRC error!\n");
        ++run.error_count;
    }
}

// An entry that gets no file: its data is skipped and an error counted.
int skip_unwritten_entry() {
    skip_entry_data();
    ++run.error_count;
    return 0;
}

}  // namespace

int extract_entry() {
    if (admit_entry() != 0) {
        ++run.error_count;
        return 0;
    }
    run.no_output = false;
    // Converted names may be longer than stored ones; nothing is cut.
    std::string output_name = name_on_host(run.command == 'E' ? bare_name() : header.name);
    if (header.host_os != host_os_dos) {
        upcase_in_place(output_name.data());
    }
    const char* name = output_name.c_str();
    const bool safe = stays_in_current_directory(name);
    if (safe && path_exists(name) != 0) {
        host_print_name(name, 25);
        host_print(" exists, Skipped ");
        host_print_name(name, 0);
        host_print("\n");
        return skip_unwritten_entry();
    }
    run.output = safe ? host_open(name, output_open_modes[header.file_type & 1]) : nullptr;
    if (run.output == nullptr) {
        host_print("Can't open ");
        host_print_name(name, 0);
        host_print("\n");
        return skip_unwritten_entry();
    }
    host_print("Extracting ");
    host_print_name(name, 25);
    if (header.host_os != host_os_dos && header.file_type == 0) {
        host_print("  Binary file!");
    }
    host_print("  ");
    run_decoder();
    apply_time_and_mode(run.output, header.time_stamp, header.file_mode, header.host_os);
    // A full disk may show only now, when the last buffered bytes go out (in
    // the date setter or the close; a failed stream fails its close): a file
    // that did not reach the disk whole is a failed write, never "CRC OK".
    const int closed = host_close(run.output);
    run.output = nullptr;
    if (closed != 0) {
        fatal_error(message::write_error);
    }
    report_crc_verdict();
    return 1;
}

int test_entry() {
    if (admit_entry() != 0) {
        return 0;
    }
    run.no_output = true;
    host_print("Testing    ");
    host_print_name(name_on_host(header.name).c_str(), 25);
    host_print("  ");
    run_decoder();
    report_crc_verdict();
    return 1;
}
