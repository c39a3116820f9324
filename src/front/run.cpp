#include "front/run.h"

#include "archive/crc32.h"
#include "entries/archive_pass.h"
#include "front/command_line.h"
#include "front/help.h"
#include "front/messages.h"
#include "front/run_state.h"

RunState run;

int run_deovk(int argument_count, const char* const arguments[]) {
    print_banner();
    const char* archive_argument = nullptr;
    switch (argument_count - 1) {
        case 0:
            print_help();
            return 0;
        case 1:
            run.command = 'L';
            archive_argument = arguments[1];
            break;
        case 2:
            run.command = parse_command(arguments[1]);
            if (run.command == 0) {
                fatal_error(message::bad_command, arguments[1]);
            }
            archive_argument = arguments[2];
            break;
        default:
            print_help();
            return 1;
    }
    normalise_archive_name(archive_argument);
    // A code page the host cannot read would give files wrongly spelled
    // names: the run stops before any entry is looked at.
    if (const char* unknown = host_prepare_dos_names()) {
        fatal_error(message::unknown_code_page, unknown);
    }

    build_crc_table();
    run.error_count = 0;
    run.progress_index = 0;
    run.archive = nullptr;
    run.output = nullptr;

    process_archive();

    if (run.error_count > 0) {
        fatal_error(message::errors_found);
    }
    return 0;
}
