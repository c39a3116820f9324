// The messages that end the run, and the fault each one reports.
#pragma once

#include <cstdint>

#include "archive/status.h"

// The texts of the messages that end the run.
namespace message {
inline constexpr const char* bad_command = "Bad DEOVK command: %s";
inline constexpr const char* errors_found = "%sFound %5d error(s)!";
inline constexpr const char* cannot_open = "Can't open %s";
inline constexpr const char* not_an_archive = "%s is not an OVK archive";
inline constexpr const char* invalid_comment_header = "Invalid comment header";
inline constexpr const char* bad_header = "Bad header";
inline constexpr const char* header_crc_error = "Header CRC error!";
inline constexpr const char* read_error = "Can't read file or unexpected end of file";
inline constexpr const char* write_error = "Can't write file. Disk full?";
inline constexpr const char* out_of_memory = "Out of memory";
inline constexpr const char* bad_huffman_code = "Bad Huffman code";
inline constexpr const char* unknown_code_page = "Unknown code page in DEOVK_CODEPAGE: %s";
}  // namespace message

// The message text of a failure of the reader core.
const char* message_of(Status status);

// Writes a line end, the text with its "%s" standing for argument and its
// "%5d" for error_count right-aligned in five columns, and a line end;
// returns the exit status that ends the run, 1. The text is one of those of
// `message`; most use only the argument, or nothing.
[[nodiscard]] int fatal_error(const char* text, const char* argument = "", int32_t error_count = 0);

// The handler of operator new: any allocation of the tool or of the standard
// library that fails ends the run with "Out of memory" and exit status 1,
// never with an exception that would abort the process. The one message
// printed from within the run, as an allocation cannot report its failure.
[[noreturn]] void end_run_out_of_memory();
