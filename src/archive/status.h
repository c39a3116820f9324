// What an operation of the reader core came to. Every operation that can
// fail returns one of these instead of ending the run; the command line
// turns a failure into its message and the exit status.
#pragma once

#include <cstdint>

enum class Status : uint8_t {
    ok,
    cannot_open,             // the archive cannot be opened
    not_an_archive,          // no header where the archive must begin
    invalid_comment_header,  // the archive begins with the end marker
    bad_header,              // a header without its id, or longer than 2,600 bytes
    header_crc_error,        // a basic header whose CRC does not match
    read_error,              // the archive ended early or could not be read
    write_error,             // an extracted file could not be stored whole
    out_of_memory,           // a block the run needs could not be had
    bad_huffman_code,        // a block header whose codes cannot decode
    cancelled,               // work given up by its caller, never reported
    suspended,               // decoding paused at the sink's wish, to go on later; never reported
};
