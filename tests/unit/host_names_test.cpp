// Names made on DOS in the host layer: their spelling in UTF-8 by code page,
// and how a name is shown on a terminal and counted for its field width.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

// A code page loaded by its setting (nullptr: none given).
struct LoadedCodePage {
    explicit LoadedCodePage(const char* setting) : known(host_load_code_page(setting, page)) {}
    std::string name_of(const std::string& stored) const { return host_name_from_dos(page, stored.c_str()); }
    DosCodePage page;
    bool known;
};

TEST(HostNameFromDos, CodePages) {
    struct Case {
        const char* setting;
        std::string stored;
        std::string expected;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, "CAF\x90.TXT", "CAFÉ.TXT", false},
        {"", "\xB3\xC4\xFF", "│─\u00A0", false},
        {"850", "\x9B\xD1", "øÐ", false},
        {"866", "\x80\xEF", "Ая", false},
        {"raw", "CAF\x90.TXT", "CAF\x90.TXT", false},
        // A byte the code page has no character for is kept as stored.
        {"CP1252", "\x80\x81", "€\x81", false},
        // A byte read as a character below 0x80 ('A' and '\' here) is kept
        // as stored: conversion never makes a separator, dot or letter.
        {"IBM037", "\xC1\xE0\x8A", "\xC1\xE0«", false},
        // Unknown: refused, and names are kept as stored meanwhile.
        {"NO-SUCH-CODE-PAGE", "CAF\x90", "CAF\x90", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        const LoadedCodePage loaded(c.setting);
        EXPECT_EQ(!loaded.known, c.refused);
        EXPECT_EQ(loaded.name_of(c.stored), c.expected);
    }
}

// Code page 437 has a character for every byte: the 128 high bytes become
// 128 UTF-8 characters of two or three bytes, and ASCII stays as it is.
TEST(HostNameFromDos, EveryByteOfCodePage437) {
    const LoadedCodePage loaded(nullptr);
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string converted = loaded.name_of(all);
    EXPECT_EQ(converted.substr(0, 127), all.substr(0, 127));
    int characters = 0;
    EXPECT_EQ(name_as_shown(converted.c_str(), false, characters), converted);
    EXPECT_EQ(characters, 255);
    EXPECT_GE(converted.size(), 127u + 2 * 128u);
    EXPECT_LE(converted.size(), 127u + 3 * 128u);
}

// Code page 437 is held by the program rather than read through iconv: the
// unset, empty and "437" settings spell every byte as the C library's own
// CP437 does (when it has one).
TEST(HostNameFromDos, HeldCodePage437AgreesWithTheCLibrary) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    const LoadedCodePage by_iconv("CP437");
    if (!by_iconv.known) GTEST_SKIP() << "the C library has no CP437";
    for (const char* held : {static_cast<const char*>(nullptr), "", "437"}) {
        SCOPED_TRACE(held == nullptr ? "unset" : held);
        const LoadedCodePage loaded(held);
        EXPECT_TRUE(loaded.known);
        EXPECT_EQ(loaded.name_of(all), by_iconv.name_of(all));
    }
}

TEST(NameAsShown, ControlsOnATerminalAndCharacterCounts) {
    struct Case {
        std::string name;
        std::string on_terminal;
        int characters;
    };
    const Case cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT", 9},
        {"CAFÉ.TXT", "CAFÉ.TXT", 8},
        {"\x1B[2J\rX\x7F\x01\x1F", "?[2J?X???", 9},
        {"A\u0080B\u009FC", "A?B?C", 5},                    // C1 controls in UTF-8
        {"\u00A0─😀", "\u00A0─😀", 3},                     // continuation bytes 0x80 to 0x9F inside characters
        {"A\x9B" "B\xE9", "A?B\xE9", 4},                    // bytes outside any character
        {"\xE2\x94", "\xE2?", 2},                           // a cut character
        {"\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80", "\xC0?\xED\xA0?\xF4???", 9},  // overlong, surrogate, past U+10FFFF
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int characters = -1;
        EXPECT_EQ(name_as_shown(c.name.c_str(), true, characters), c.on_terminal);
        EXPECT_EQ(characters, c.characters);
        // Redirected, the bytes stay; the count is the same.
        EXPECT_EQ(name_as_shown(c.name.c_str(), false, characters), c.name);
        EXPECT_EQ(characters, c.characters);
    }
}

}  // namespace
