#include "front/command_line.h"

#include <cstring>

#include "host/ascii_text.h"

std::size_t directory_prefix_length(const char* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (std::strchr(path_separators, path[i]) != nullptr) {
            prefix = i + 1;
        }
    }
    return prefix;
}

void normalise_archive_name(const char* argument, char* name) {
    copy_bounded(name, argument, 512);
    upcase_in_place(name);
    const std::size_t prefix = directory_prefix_length(name);
    const std::size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '.') {
        name[length - 1] = '\0';
    } else if (std::strchr(name + prefix, '.') == nullptr) {
        // 511 characters and the extension fit the name's buffer.
        std::memcpy(name + length, default_extension, std::strlen(default_extension) + 1);
    }
}

std::optional<Command> parse_command(const char* argument) {
    if (argument[0] == '\0' || argument[1] != '\0') {
        return std::nullopt;
    }
    const char letter = ascii_upper(argument[0]);
    if (letter == '\0' || std::strchr(command_letters, letter) == nullptr) {
        return std::nullopt;
    }
    return static_cast<Command>(letter);
}
