// Messages that end the run, the progress indicator, and the wrappers that
// stop the run when a file cannot be opened or memory cannot be had.
#pragma once

#include <cstddef>

#include "host/host.h"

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

// Writes a line end, the format filled in with argument and the error count,
// a line end, and ends the run with exit status 1. The format is one of the
// texts of `message`; most use only the argument, or nothing.
[[noreturn]] void fatal_error(const char* format, const char* argument = "");

// Shows the next frame of the rotating indicator: "(%c)" and three
// backspaces, so that the next frame or text covers it.
void tick_progress();

// host_open, or the end of the run with "Can't open %s".
HostStream* open_or_die(const char* path, const char* mode);

// host_alloc, or the end of the run with "Out of memory".
void* alloc_or_die(std::size_t size);
