// Statuses of the reader core by name, in the messages of failed
// expectations.
#pragma once

#include <ostream>

#include "archive/status.h"

// Gives GoogleTest the text for a Status in a failed expectation: it finds PrintTo by
// argument-dependent lookup, so the function has to stay in the namespace of Status.
inline void PrintTo(Status status, std::ostream* out) {
    switch (status) {
        case Status::ok: *out << "Status::ok"; return;
        case Status::cannot_open: *out << "Status::cannot_open"; return;
        case Status::not_an_archive: *out << "Status::not_an_archive"; return;
        case Status::invalid_comment_header: *out << "Status::invalid_comment_header"; return;
        case Status::bad_header: *out << "Status::bad_header"; return;
        case Status::header_crc_error: *out << "Status::header_crc_error"; return;
        case Status::read_error: *out << "Status::read_error"; return;
        case Status::write_error: *out << "Status::write_error"; return;
        case Status::out_of_memory: *out << "Status::out_of_memory"; return;
        case Status::bad_huffman_code: *out << "Status::bad_huffman_code"; return;
        case Status::cancelled: *out << "Status::cancelled"; return;
        // Each case returns, so only a value without a case gets past the switch and prints as its
        // number, 99 as "Status 99" say.
        case Status::suspended: *out << "Status::suspended"; return;
    }
    *out << "Status " << static_cast<int>(status);
}
