// The fatal exit and the texts of the faults.
#include "front/messages.h"

#include <cstdlib>

#include "host/host.h"

const char* message_of(Status status) {
    switch (status) {
        case Status::ok:
        case Status::cancelled:
        case Status::suspended:
            break;
        case Status::cannot_open:
            return message::cannot_open;
        case Status::not_an_archive:
            return message::not_an_archive;
        case Status::invalid_comment_header:
            return message::invalid_comment_header;
        case Status::bad_header:
            return message::bad_header;
        case Status::header_crc_error:
            return message::header_crc_error;
        case Status::read_error:
            return message::read_error;
        case Status::write_error:
            return message::write_error;
        case Status::out_of_memory:
            return message::out_of_memory;
        case Status::bad_huffman_code:
            return message::bad_huffman_code;
    }
    return "";
}

int fatal_error(const char* format, const char* argument, int32_t error_count) {
    host_print("\n");
    // The format is always one of the fixed message texts; only the argument
    // comes from outside, and it is printed as data through %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    host_print(format, argument, static_cast<int>(error_count));
#pragma GCC diagnostic pop
    host_print("\n");
    return 1;
}

void end_run_out_of_memory() {
    // The way out allocates nothing; should an allocation fail on it all the
    // same, the process ends at once instead of trying again.
    static bool ending = false;
    if (ending) {
        std::_Exit(1);
    }
    ending = true;
    host_exit(fatal_error(message::out_of_memory));
}
