#include "front/run.h"

#include "entries/archive_pass.h"
#include "front/command_line.h"
#include "front/help.h"
#include "front/messages.h"
#include "host/host.h"

int run_deovk(int argument_count, const char* const arguments[]) {
    print_banner();
    Command command = Command::list;
    const char* archive_argument = nullptr;
    switch (argument_count - 1) {
        case 0:
            print_help();
            return 0;
        case 1:
            archive_argument = arguments[1];
            break;
        case 2: {
            const std::optional<Command> parsed = parse_command(arguments[1]);
            if (!parsed) {
                return fatal_error(message::bad_command, arguments[1]);
            }
            command = *parsed;
            archive_argument = arguments[2];
            break;
        }
        default:
            print_help();
            return 1;
    }
    char archive_name[archive_name_capacity];
    normalise_archive_name(archive_argument, archive_name);
    // A code page the host cannot read would give files wrongly spelled
    // names: the run stops before any entry is looked at.
    if (const char* unknown = host_prepare_dos_names()) {
        return fatal_error(message::unknown_code_page, unknown);
    }

    const PassResult pass = process_archive(command, archive_name);
    if (pass.status != Status::ok) {
        // The messages that name a file name the archive.
        return fatal_error(message_of(pass.status), archive_name, pass.error_count);
    }
    if (pass.error_count > 0) {
        return fatal_error(message::errors_found, "", pass.error_count);
    }
    return 0;
}
