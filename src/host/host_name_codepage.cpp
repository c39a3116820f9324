// Names made on DOS, read in the DOS code page and spelled in UTF-8.
//
// The code page is read once into a table of 128 spellings, one for each byte
// from 0x80 up, by iconv of the C library; a name is then converted byte by
// byte. So bytes below 0x80 are never touched, the conversion of a name never
// fails, and a byte's spelling never depends on its neighbours.
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace {

constexpr const char* code_page_variable = "DEOVK_CODEPAGE";
constexpr const char* default_code_page = "CP437";

struct CodePageTable {
    bool prepared = false;
    // The UTF-8 spelling of each byte 0x80 + i; an empty one keeps the byte.
    std::string spelling[128];
};

CodePageTable table;

bool is_raw(const char* setting) {
    return (setting[0] == 'r' || setting[0] == 'R') && (setting[1] == 'a' || setting[1] == 'A') &&
           (setting[2] == 'w' || setting[2] == 'W') && setting[3] == '\0';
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

const char* host_prepare_dos_names() {
    for (std::string& spelling : table.spelling) {
        spelling.clear();
    }
    table.prepared = true;
    const char* setting = std::getenv(code_page_variable);
    const bool chosen = setting != nullptr && setting[0] != '\0';
    if (!chosen) {
        setting = default_code_page;
    }
    if (is_raw(setting)) {
        return nullptr;
    }
    const iconv_t conversion = iconv_open("UTF-8", iconv_name_of(setting).c_str());
    if (conversion == reinterpret_cast<iconv_t>(-1)) {
        // Only a code page the user chose is refused; a C library without
        // the default one leaves names as stored.
        return chosen ? setting : nullptr;
    }
    for (int i = 0; i < 128; ++i) {
        table.spelling[i] = spelling_of(conversion, static_cast<unsigned char>(0x80 + i));
    }
    iconv_close(conversion);
    return nullptr;
}

std::string host_name_from_dos(const char* dos_name) {
    if (!table.prepared) {
        host_prepare_dos_names();
    }
    std::string name;
    name.reserve(std::strlen(dos_name));
    for (const char* p = dos_name; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x80 && !table.spelling[byte - 0x80].empty()) {
            name += table.spelling[byte - 0x80];
        } else {
            name += *p;
        }
    }
    return name;
}
