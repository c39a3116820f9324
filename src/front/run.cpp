#include "front/run.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "entries/archive_pass.h"
#include "front/command_line.h"
#include "front/console_report.h"
#include "front/help.h"
#include "front/messages.h"
#include "host/host.h"

namespace {

// More threads than this would only take memory.
constexpr int max_threads = 64;

// The threads that decode entries: DEOVK_THREADS when it is a whole number
// from 1 up, otherwise the processors this process may run on.
int decoding_threads() {
    const char* value = std::getenv("DEOVK_THREADS");
    if (value != nullptr && *value >= '1' && *value <= '9') {
        long threads = 0;
        const char* digit = value;
        for (; *digit >= '0' && *digit <= '9' && threads <= max_threads; ++digit) {
            threads = threads * 10 + (*digit - '0');
        }
        if (*digit == '\0' || threads > max_threads) {
            return threads < max_threads ? static_cast<int>(threads) : max_threads;
        }
    }
    const int processors = host_processor_count();
    return processors < max_threads ? processors : max_threads;
}

// The work the entries must hold before threads start
// (DEOVK_THREAD_WORK, a whole number of bytes; 0: at once), else the pass's
// own measure.
uint64_t work_before_threads() {
    const char* value = std::getenv("DEOVK_THREAD_WORK");
    if (value == nullptr || *value < '0' || *value > '9') {
        return PassState::default_work_before_threads;
    }
    uint64_t work = 0;
    const char* digit = value;
    for (; *digit >= '0' && *digit <= '9' && work < PassState::default_work_before_threads * 1024; ++digit) {
        work = work * 10 + static_cast<uint64_t>(*digit - '0');
    }
    return *digit == '\0' ? work : PassState::default_work_before_threads;
}

}  // namespace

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
    const char* code_page_setting = std::getenv("DEOVK_CODEPAGE");
    const auto code_page = std::make_unique<DosCodePage>();
    if (!host_load_code_page(code_page_setting, *code_page)) {
        return fatal_error(message::unknown_code_page, code_page_setting);
    }

    ConsoleReport report(*code_page);
    const PassResult pass =
        process_archive(command, archive_name, decoding_threads(), AT_FDCWD, *code_page, report,
                        work_before_threads());
    if (pass.status != Status::ok) {
        // The messages that name a file name the archive.
        return fatal_error(message_of(pass.status), archive_name, pass.error_count);
    }
    if (pass.error_count > 0) {
        return fatal_error(message::errors_found, "", pass.error_count);
    }
    return 0;
}
