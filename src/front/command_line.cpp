#include "front/command_line.h"

#include <cstring>

#include "front/run_state.h"

void copy_bounded(char* destination, const char* source, int capacity) {
    int copied = 0;
    while (copied < capacity - 1 && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
}

void upcase_in_place(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

std::size_t directory_prefix_length(const char* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (std::strchr(path_separators, path[i]) != nullptr) {
            prefix = i + 1;
        }
    }
    return prefix;
}

void normalise_archive_name(const char* argument) {
    char* name = run.archive_name;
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

char parse_command(const char* argument) {
    if (argument[0] == '\0' || argument[1] != '\0') {
        return 0;
    }
    char letter = argument[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    return std::strchr(command_letters, letter) != nullptr ? letter : 0;
}
