/*
 * Translates between the three ways an outcome is expressed: the internal Status, the public
 * deovk.h code and an English message. Both functions are plain switches without state, so they
 * can be called at any time and in any order.
 */
#include "lib/result_codes.h"

#include "deovk.h"

// A failed checksum has no case here, because pull_read compares the CRC itself once the decoder
// has ended with Status::ok, and returns DEOVK_ERR_CRC directly.
int code_of(Status status) {
    switch (status) {
        case Status::ok:
            return DEOVK_OK;
        case Status::cannot_open:
            return DEOVK_ERR_CANNOT_OPEN;
        case Status::not_an_archive:
            return DEOVK_ERR_NOT_AN_ARCHIVE;
        case Status::invalid_comment_header:
            return DEOVK_ERR_INVALID_COMMENT_HEADER;
        case Status::bad_header:
            return DEOVK_ERR_BAD_HEADER;
        case Status::header_crc_error:
            return DEOVK_ERR_HEADER_CRC;
        // For this status and for bad_huffman_code, pull_read also stores an offset in last_error
        // before it asks for the code.
        case Status::read_error:
            return DEOVK_ERR_READ;
        case Status::write_error:
            return DEOVK_ERR_WRITE;
        case Status::out_of_memory:
            return DEOVK_ERR_NO_MEMORY;
        case Status::bad_huffman_code:
            return DEOVK_ERR_BAD_HUFFMAN_CODE;
        case Status::cancelled:
            return DEOVK_ERR_CANCELLED;
        // Suspended means a pause with the caller's buffer full, not an outcome; pull_read goes on
        // from it instead of translating it. Without a default label, compilers that check enum
        // switches can point out a Status added later.
        case Status::suspended:
            break;
    }
    return DEOVK_ERR_READ;
}

// The result is a string literal: never null, valid for the whole run of the program, and not to
// be freed or changed.
const char* text_of_code(int code) {
    switch (code) {
        case DEOVK_OK:
            return "Success";
        case DEOVK_END:
            return "End of archive";
        case DEOVK_ERR_INVALID_ARGUMENT:
            return "Invalid argument";
        case DEOVK_ERR_NO_ENTRY:
            return "No current entry";
        case DEOVK_ERR_CLOSED:
            return "Archive handle is closed";
        case DEOVK_ERR_NO_MEMORY:
            return "Out of memory";
        case DEOVK_ERR_CANNOT_OPEN:
            return "Can't open archive";
        case DEOVK_ERR_NOT_AN_ARCHIVE:
            return "Not an OVK archive";
        case DEOVK_ERR_INVALID_COMMENT_HEADER:
            return "Invalid comment header";
        case DEOVK_ERR_BAD_HEADER:
            return "Bad header";
        case DEOVK_ERR_HEADER_CRC:
            return "Header CRC error";
        case DEOVK_ERR_READ:
            return "Can't read archive: unexpected end or read error";
        case DEOVK_ERR_BAD_HUFFMAN_CODE:
            return "Bad Huffman code";
        case DEOVK_ERR_CRC:
            return "CRC error";
        case DEOVK_ERR_ENCRYPTED:
            return "File is password encrypted";
        case DEOVK_ERR_UNSUPPORTED:
            return "Unsupported version, method or file type";
        case DEOVK_ERR_EXISTS:
            return "File exists";
        case DEOVK_ERR_UNSAFE_NAME:
            return "Name leaves the directory";
        case DEOVK_ERR_CANNOT_CREATE:
            return "Can't create file";
        case DEOVK_ERR_WRITE:
            return "Can't write file";
        case DEOVK_ERR_CANCELLED:
            return "Cancelled by the callback";
        case DEOVK_ERR_BUSY:
            return "Archive handle is busy with the call that called back";
        case DEOVK_ERR_CODE_PAGE:
            return "Unknown code page";
        case DEOVK_ERR_ENTRIES:
            return "Some entries failed";
        // The argument is a plain int, so a number outside the known codes can arrive and still
        // gets a printable text.
        default:
            return "Unknown error";
    }
}
