// Names on the console: padded by the characters a terminal shows, and, on a
// terminal, with every control character shown as '?' so that a name can
// never move the cursor, rewrite a line or retitle the window.

#include <string>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at text (1 to 4), with its
// code point, or 0 when the bytes there form none (a stray continuation byte,
// a cut or overlong sequence, a surrogate, a value past U+10FFFF).
int utf8_character_at(const unsigned char* text, char32_t& code_point) {
    const unsigned char lead = text[0];
    int length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        code_point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        code_point = lead & 0x07u;
    } else {
        return 0;
    }
    // The terminator is no continuation byte, so this stops at the name's end.
    for (int i = 1; i < length; ++i) {
        if (!is_continuation(text[i])) {
            return 0;
        }
        code_point = (code_point << 6) | (text[i] & 0x3Fu);
    }
    if (code_point < lowest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool console_is_terminal() { return host_console()->on_terminal; }

// Calls show(start, length) for the pieces of the name as shown: runs of
// bytes shown as they are, and "?" for each control character when on a
// terminal. Returns the number of characters of the name.
template <typename Show>
int show_name(const char* name, bool on_terminal, Show show) {
    int characters = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(name);
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (text[i] != '\0') {
        char32_t code_point = 0;
        const int length = utf8_character_at(text + i, code_point);
        // A byte that forms no character is one character to the terminal;
        // from 0x80 to 0x9F it is a control to one that reads 8-bit text.
        if (length == 0) {
            code_point = text[i];
        }
        const std::size_t taken = length == 0 ? 1 : static_cast<std::size_t>(length);
        const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
        if (on_terminal && control) {
            show(name + run_start, i - run_start);
            show("?", 1);
            run_start = i + taken;
        }
        i += taken;
        ++characters;
    }
    show(name + run_start, i - run_start);
    return characters;
}

}  // namespace

std::string name_as_shown(const char* name, bool on_terminal, int& characters) {
    std::string shown;
    characters = show_name(name, on_terminal, [&shown](const char* piece, std::size_t length) {
        shown.append(piece, length);
    });
    return shown;
}

int host_print_name(const char* name, int width) {
    // Printed piece by piece, without a copy of the name: printing a name
    // allocates nothing, so it cannot fail while a new file is open.
    const int characters = show_name(name, console_is_terminal(), [](const char* piece, std::size_t length) {
        if (length > 0) {
            host_print_text(piece, length);
        }
    });
    static constexpr char blanks[] = "                                ";
    for (int missing = width - characters; missing > 0;) {
        const int chunk = missing < static_cast<int>(sizeof blanks - 1) ? missing : static_cast<int>(sizeof blanks - 1);
        host_print_text(blanks, static_cast<std::size_t>(chunk));
        missing -= chunk;
    }
    return characters;
}
