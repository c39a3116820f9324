// The command line: the command letter and the archive name.
#pragma once

#include <cstddef>

inline constexpr const char* command_letters = "ELTX";
inline constexpr const char* path_separators = "\\:/";
inline constexpr const char* default_extension = ".OVK";

// Copies source into destination until it ends or capacity - 1 characters
// are copied, then writes the terminator (also for a capacity of 1).
void copy_bounded(char* destination, const char* source, int capacity);

// Replaces a-z by A-Z; every other byte stays.
void upcase_in_place(char* text);

// The length of the directory or drive part of path, up to and including the
// rightmost of '\', ':' and '/'; 0 when there is none.
std::size_t directory_prefix_length(const char* path);

// Fills run.archive_name from the archive argument: at most 511 characters,
// upper case, a trailing dot removed, or ".OVK" added when the last component
// has no dot.
void normalise_archive_name(const char* argument);

// The command letter of a command argument in upper case, or 0 when the
// argument is not exactly one of e, l, t, x in either case.
char parse_command(const char* argument);
