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

}  // namespace

std::string name_as_shown(const char* name, bool on_terminal, int& characters) {
    std::string shown;
    characters = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(name);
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
            shown += '?';
        } else {
            shown.append(name + i, taken);
        }
        i += taken;
        ++characters;
    }
    return shown;
}

int host_print_name(const char* name, int width) {
    int characters = 0;
    std::string shown = name_as_shown(name, console_is_terminal(), characters);
    if (characters < width) {
        shown.append(static_cast<std::size_t>(width - characters), ' ');
    }
    host_print("%s", shown.c_str());
    return characters;
}
