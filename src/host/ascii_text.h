// Texts as DOS names are handled: byte strings whose case conversion touches
// only the letters a to z, whatever character set the other bytes belong to.
#pragma once

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Replaces a-z by A-Z; every other byte stays.
inline void upcase_in_place(char* text) {
    for (; *text != '\0'; ++text) {
        *text = ascii_upper(*text);
    }
}

// Copies source into destination until it ends or capacity - 1 characters
// are copied, then writes the terminator (also for a capacity of 1).
inline void copy_bounded(char* destination, const char* source, int capacity) {
    int copied = 0;
    while (copied < capacity - 1 && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
}
