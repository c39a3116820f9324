// Writes the demo archive examples/demo.ovk: one entry for each method, text
// and binary, made by the test-side writer. Its output is the same on every
// run, and a test checks that the committed archive is what it writes.
#include <cstdio>
#include <string>

#include "ovk_writer.h"

namespace {

using ovk_test::Bytes;

const std::uint32_t demo_time = ovk_test::dos_time_stamp(2026, 12, 15, 9, 30, 0);

std::string poem() {
    std::string text;
    for (int verse = 1; verse <= 40; ++verse) {
        text += "Verse " + std::to_string(verse) +
                ": the archive keeps its entries in order, each behind its header,\n"
                "and every byte that comes out is checked against the stored CRC.\n";
    }
    return text;
}

std::string table_source() {
    std::string text = "/* Squares and cubes */\n";
    for (int i = 0; i < 300; ++i) {
        text += "{" + std::to_string(i) + ", " + std::to_string(i * i) + ", " + std::to_string(i * i * i) + "},\n";
    }
    return text;
}

Bytes pattern_bytes() {
    Bytes bytes;
    std::uint32_t state = 12345;
    for (int i = 0; i < 50000; ++i) {
        state = state * 1103515245u + 12345u;
        // Runs and repeats mixed with noise, so that literals and matches of
        // every length turn up.
        bytes.push_back(i % 1000 < 600 ? static_cast<std::uint8_t>(i % 61) : static_cast<std::uint8_t>(state >> 24));
    }
    return bytes;
}

ovk_test::Entry entry(const std::string& name, const Bytes& content, int method, int file_type) {
    ovk_test::Entry e = ovk_test::make_entry(name, content, method);
    e.header.file_type = static_cast<std::uint8_t>(file_type);
    e.header.time_stamp = demo_time;
    e.header.file_mode = 0x20;
    return e;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUTPUT\n");
        return 2;
    }
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("DEMO.OVK", demo_time));
    builder.entry(entry("STORED.TXT", ovk_test::to_bytes("Stored as it is, method 0.\n"), 0, 1));
    builder.entry(entry("POEM.TXT", ovk_test::to_bytes(poem()), 1, 1));
    builder.entry(entry("TABLE.C", ovk_test::to_bytes(table_source()), 2, 1));
    builder.entry(entry("PATTERN.BIN", pattern_bytes(), 3, 0));
    builder.entry(entry("FIXED.TXT", ovk_test::to_bytes(poem()), 4, 1));
    builder.end_marker();
    builder.write_to_file(argv[1]);
    return 0;
}
