// Writes the seed corpora of the fuzz targets, all made by the test-side
// writer and encoders:
//   OUTPUT/archive  whole archives for fuzz_list, fuzz_test and fuzz_extract
//   OUTPUT/decode   entries' data with sizes and method for fuzz_decode
//   OUTPUT/table    code length lists for fuzz_table
// The seeds are small, so that the fuzzers run fast from them, and each one
// leads into a different part of the tool.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzh_encoder.h"
#include "method4_encoder.h"
#include "ovk_writer.h"

namespace {

using ovk_test::ArchiveBuilder;
using ovk_test::Bytes;
using ovk_test::Entry;
using ovk_test::HeaderFields;

namespace fs = std::filesystem;

void write_seed(const fs::path& directory, const std::string& name, const Bytes& bytes) {
    std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Text with repeats at every distance, and bytes of a small generator.
Bytes text_bytes(std::size_t size) {
    Bytes bytes;
    const std::string line = "the archive keeps its entries in order, each behind its header\n";
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        for (char c : line + std::to_string(i * 7919 % 1000) + "\n") {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
    }
    bytes.resize(size);
    return bytes;
}

Bytes noise_bytes(std::size_t size, std::uint32_t state) {
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes mixed_bytes(std::size_t size) {
    Bytes bytes = text_bytes(size);
    const Bytes noise = noise_bytes(size, 7);
    for (std::size_t i = 0; i < size; i += 97) {
        for (std::size_t j = i; j < i + 13 && j < size; ++j) bytes[j] = noise[j];
    }
    return bytes;
}

Entry entry(const std::string& name, const Bytes& content, int method,
            const ovk_test::CompressOptions& options = {}) {
    Entry e = ovk_test::make_entry(name, content, method, options);
    e.header.time_stamp = ovk_test::dos_time_stamp(2001, 2, 3, 4, 5, 6);
    e.header.file_mode = 0x20;
    return e;
}

Bytes archive(std::initializer_list<Entry> entries, std::uint8_t main_version = 6) {
    HeaderFields main = ovk_test::main_header_fields("SEED.OVK", ovk_test::dos_time_stamp(2001, 2, 3, 4, 5, 6));
    main.archiver_version = main_version;
    ArchiveBuilder builder;
    builder.main_header(main);
    for (const Entry& e : entries) builder.entry(e);
    builder.end_marker();
    return builder.bytes();
}

void write_archive_seeds(const fs::path& directory) {
    const Bytes small = text_bytes(300);
    for (int method = 0; method <= 4; ++method) {
        Entry text = entry("M" + std::to_string(method) + ".TXT", small, method);
        text.header.file_type = 1;
        write_seed(directory, "method" + std::to_string(method), archive({text, entry("M.BIN", mixed_bytes(2000), method)}));
    }
    // Past one history window, in small blocks, and in long matches.
    ovk_test::CompressOptions blocks;
    blocks.lzh.block_size = 700;
    write_seed(directory, "window", archive({entry("BIG.TXT", text_bytes(27000), 1, blocks),
                                              entry("BIG4.TXT", text_bytes(27000), 4)}));
    write_seed(directory, "repeats", archive({entry("Z1", Bytes(5000, 'z'), 2), entry("Z4", Bytes(5000, 'z'), 4)}));
    write_seed(directory, "noise", archive({entry("N1", noise_bytes(1500, 3), 3), entry("N4", noise_bytes(1500, 3), 4)}));

    // Names: directories (D exists in the fuzzers' tree, and TO, a symbolic
    // link to a directory outside it), other hosts,
    // slashes, names that leave the current directory, existing names.
    Entry in_dir = entry("D\\NEW.TXT", small, 1);
    in_dir.header.entry_pos = 2;
    Entry foreign = entry("\xC4\xAF" "FOREIGN.TXT", small, 0);
    foreign.header.host_os = 2;
    foreign.header.flags = 0x10;
    Entry slashes = entry("D/SLASH.TXT", small, 4);
    slashes.header.flags = 0x10;
    write_seed(directory, "names", archive({in_dir, foreign, slashes, entry("..\\UP.TXT", small, 0),
                                             entry("\\ROOT.TXT", small, 0), entry("C:DRIVE.TXT", small, 0),
                                             entry("KEEP.TXT", small, 0), entry("LOW.TXT", small, 0),
                                             entry("LINK", small, 0), entry("D", small, 0),
                                             entry("TO\\AWAY.TXT", small, 0), entry("to/d\\AWAY.TXT", small, 1)}));

    // Refusals, a CRC error, extended headers, leading data, old writers.
    Entry version = entry("VERSION", small, 0);
    version.header.min_version = 4;
    Entry encrypted = entry("SECRET", small, 1);
    encrypted.header.flags = 0x01;
    Entry method5 = entry("METHOD5", small, 0);
    method5.header.method = 5;
    Entry old_method4 = entry("OLD4", small, 4);
    old_method4.header.archiver_version = 1;
    Entry type3 = entry("TYPE3", small, 0);
    type3.header.file_type = 3;
    Entry bad_crc = entry("BADCRC", small, 1);
    bad_crc.header.file_crc ^= 1;
    Entry extended = entry("EXTENDED", small, 0);
    extended.header.extended_headers.push_back({Bytes{1, 2, 3, 4, 5}, {}});
    Entry read_only = entry("RDONLY", small, 0);
    read_only.header.file_mode = 0x27;
    write_seed(directory, "refusals", archive({version, encrypted, method5, old_method4, type3, bad_crc,
                                                extended, read_only}, 5));

    ArchiveBuilder leading;
    leading.leading_data(Bytes{0x60, 0x60, 0xEA, 0xFF, 0xFF, 'x'});
    leading.raw(archive({entry("AFTER", small, 0)}));
    write_seed(directory, "leading", leading.bytes());
    write_seed(directory, "empty", archive({}));
}

// The prefix of the differential target's input (see decode_target.cpp).
Bytes decode_seed(int method, std::size_t original_size, const Bytes& data, int size_adjust = 0) {
    // Built byte by byte: gcc 12 misjudges an insert after a braced list.
    Bytes input;
    input.reserve(4 + data.size());
    input.push_back(static_cast<std::uint8_t>(method == 4 ? 1 : 0));
    for (int shift : {0, 8}) input.push_back(static_cast<std::uint8_t>(original_size >> shift));
    input.push_back(static_cast<std::uint8_t>(size_adjust));
    for (std::uint8_t byte : data) input.push_back(byte);
    return input;
}

void write_decode_seeds(const fs::path& directory) {
    struct Plain {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Plain> plains = {{"text", text_bytes(2000)},       {"noise", noise_bytes(600, 5)},
                                       {"mixed", mixed_bytes(4000)},     {"runs", Bytes(3000, 'a')},
                                       {"window", text_bytes(30000)},   {"one", Bytes{'x'}}};
    for (const Plain& plain : plains) {
        for (int method : {1, 4}) {
            write_seed(directory, std::string(plain.name) + "-m" + std::to_string(method),
                       decode_seed(method, plain.bytes.size(), ovk_test::compress(plain.bytes, method)));
        }
    }
    // Small blocks; codes as long as 16 bits, so that lookups walk trees.
    ovk_test::LzhOptions small_blocks;
    small_blocks.block_size = 50;
    write_seed(directory, "blocks", decode_seed(1, 3000, ovk_test::lzh_encode(mixed_bytes(3000), small_blocks)));
    ovk_test::LzhOptions deep;
    deep.matching = false;
    std::vector<std::uint8_t> lengths(510, 0);
    for (int s = 0; s < 15; ++s) lengths[static_cast<std::size_t>(s) + 'a'] = static_cast<std::uint8_t>(s + 1);
    lengths['a' + 15] = 15;
    deep.litlen_lengths = lengths;
    const Bytes letters = ovk_test::to_bytes("abcdefghijklmnopabcdefghijklmnop");
    write_seed(directory, "deep", decode_seed(1, letters.size(), ovk_test::lzh_encode(letters, deep)));
    // Sizes that stop short of the data, run past the file, or claim more.
    const Bytes text = ovk_test::compress(text_bytes(1000), 1);
    write_seed(directory, "short", decode_seed(1, 1000, text, -20));
    write_seed(directory, "past-end", decode_seed(4, 1000, ovk_test::compress(text_bytes(1000), 4), 40));
    write_seed(directory, "claims-more", decode_seed(1, 60000, text));
}

void write_table_seeds(const fs::path& directory) {
    std::uint32_t state = 99;
    const int shapes[][2] = {{0, 19}, {1, 17}, {2, 510}};
    for (const auto& shape : shapes) {
        for (int variant = 0; variant < 4; ++variant) {
            std::vector<std::uint32_t> frequencies(static_cast<std::size_t>(shape[1]));
            for (std::uint32_t& f : frequencies) {
                state = state * 1103515245u + 12345u;
                // Skewed counts make long codes; some symbols are unused.
                f = (state >> 16) % 5 == 0 ? 0 : 1u << ((state >> 20) % static_cast<std::uint32_t>(variant * 5 + 2));
            }
            Bytes input = {static_cast<std::uint8_t>(shape[0])};
            for (std::uint8_t length : ovk_test::limited_code_lengths(frequencies, 16)) input.push_back(length);
            write_seed(directory, "shape" + std::to_string(shape[0]) + "-" + std::to_string(variant), input);
        }
    }
    // Ten symbols of lengths 1 to 9, 9: one node below an 8-bit table.
    write_seed(directory, "ten", Bytes{3, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9});
    write_seed(directory, "overfull", Bytes{0, 1, 1, 1, 1});
    write_seed(directory, "incomplete", Bytes{1, 1, 2});
    write_seed(directory, "too-long", Bytes{0, 1, 2, 0xF0});
    write_seed(directory, "none", Bytes{2});
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT\n");
        return 2;
    }
    const fs::path output = argv[1];
    const fs::path archive_dir = output / "archive";
    const fs::path decode_dir = output / "decode";
    const fs::path table_dir = output / "table";
    for (const fs::path& directory : {archive_dir, decode_dir, table_dir}) fs::create_directories(directory);
    write_archive_seeds(archive_dir);
    write_decode_seeds(decode_dir);
    write_table_seeds(table_dir);
    return 0;
}
