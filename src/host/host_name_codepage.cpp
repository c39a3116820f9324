// Names made on DOS, read in the DOS code page and spelled in UTF-8.
//
// A code page is read into a table of 128 spellings, one for each byte from
// 0x80 up, held by whoever reads names in it (a run, a library handle): code page 437, the usual one, from the table below, any other
// by iconv of the C library. A name is then converted byte by byte. So bytes
// below 0x80 are never touched, the conversion of a name never fails, and a
// byte's spelling never depends on its neighbours.
#include <iconv.h>

#include <cstring>
#include <string>

#include "host/host.h"

namespace {

// The character of each byte 0x80 + i in code page 437 (as iconv's CP437
// reads it). Held here so that the usual run loads no conversion module of
// the C library: that module and the C library's conversion code would be
// most of the run's resident memory beside the decoders.
constexpr char16_t code_page_437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_raw(const char* setting) {
    return (setting[0] == 'r' || setting[0] == 'R') && (setting[1] == 'a' || setting[1] == 'A') &&
           (setting[2] == 'w' || setting[2] == 'W') && setting[3] == '\0';
}

bool is_code_page_437(const char* setting) {
    return std::strcmp(setting, "437") == 0;
}

// The UTF-8 spelling of a character of the Basic Multilingual Plane from
// U+0080 up.
std::string utf8_of(char16_t character) {
    const auto c = static_cast<unsigned>(character);
    std::string spelled;
    if (c < 0x800) {
        spelled += static_cast<char>(0xC0 | (c >> 6));
    } else {
        spelled += static_cast<char>(0xE0 | (c >> 12));
        spelled += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    spelled += static_cast<char>(0x80 | (c & 0x3F));
    return spelled;
}

// A bare number names a DOS code page: 850 is iconv's CP850.
std::string iconv_name_of(const char* setting) {
    if (std::strspn(setting, "0123456789") == std::strlen(setting)) {
        return std::string("CP") + setting;
    }
    return setting;
}

// The UTF-8 spelling of one byte, or "" when the code page has no character
// for it. A spelling with a byte below 0x80 (a code page that reads the byte
// as a letter, digit, dot or separator of ASCII) counts as none: converting a
// name never makes a byte that path handling treats specially.
std::string spelling_of(iconv_t conversion, unsigned char byte) {
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char input[1] = {static_cast<char>(byte)};
    char output[16];
    char* in = input;
    char* out = output;
    std::size_t in_left = 1;
    std::size_t out_left = sizeof output;
    if (iconv(conversion, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
        return "";
    }
    // A stateful code page may still owe bytes that end its shift state.
    if (iconv(conversion, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return "";
    }
    std::string spelled(output, static_cast<std::size_t>(out - output));
    for (const char c : spelled) {
        if (static_cast<unsigned char>(c) < 0x80) {
            return "";
        }
    }
    return spelled;
}

}  // namespace

bool host_load_code_page(const char* setting, DosCodePage& page) {
    for (std::string& spelling : page.spelling) {
        spelling.clear();
    }
    if (setting == nullptr || setting[0] == '\0' || is_code_page_437(setting)) {
        for (int i = 0; i < 128; ++i) {
            page.spelling[i] = utf8_of(code_page_437[i]);
        }
        return true;
    }
    if (is_raw(setting)) {
        return true;
    }
    const iconv_t conversion = iconv_open("UTF-8", iconv_name_of(setting).c_str());
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    for (int i = 0; i < 128; ++i) {
        page.spelling[i] = spelling_of(conversion, static_cast<unsigned char>(0x80 + i));
    }
    iconv_close(conversion);
    return true;
}

std::string host_name_from_dos(const DosCodePage& page, const char* dos_name) {
    std::string name;
    name.reserve(std::strlen(dos_name));
    for (const char* p = dos_name; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x80 && !page.spelling[byte - 0x80].empty()) {
            name += page.spelling[byte - 0x80];
        } else {
            name += *p;
        }
    }
    return name;
}
