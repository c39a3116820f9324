// The fatal exit and the texts of the faults.
#include "front/messages.h"

#include <cstdlib>
#include <cstring>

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

int fatal_error(const char* text, const char* argument, int32_t error_count) {
    host_print("\n");
    // The text is one of the fixed messages: its "%s" stands for the
    // argument, printed as data, and its "%5d" for the error count; every
    // other byte is printed as it is.
    const char* rest = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            host_print_text(rest, static_cast<std::size_t>(p - rest));
            host_print("%s", argument);
            rest = ++p + 1;
        } else if (p[0] == '%' && p[1] == '5' && p[2] == 'd') {
            host_print_text(rest, static_cast<std::size_t>(p - rest));
            host_print("%5d", static_cast<int>(error_count));
            p += 2;
            rest = p + 1;
        }
    }
    host_print_text(rest, std::strlen(rest));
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
