// The command line: the command letter and the archive name.
#pragma once

#include <cstddef>
#include <optional>

#include "entries/command.h"

inline constexpr const char* command_letters = "ELTX";
inline constexpr const char* path_separators = "\\:/";
inline constexpr const char* default_extension = ".OVK";

// The archive name holds at most 511 characters of the argument and the four
// of the default extension.
inline constexpr int archive_name_capacity = 512 + 4;

// The length of the directory or drive part of path, up to and including the
// rightmost of '\', ':' and '/'; 0 when there is none.
std::size_t directory_prefix_length(const char* path);

// Fills name (archive_name_capacity bytes) from the archive argument: at most
// 511 characters, upper case, a trailing dot removed, or ".OVK" added when
// the last component has no dot.
void normalise_archive_name(const char* argument, char* name);

// The command of a command argument, or none when the argument is not
// exactly one of e, l, t, x in either case.
std::optional<Command> parse_command(const char* argument);
