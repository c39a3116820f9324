// ovk_pack: writes an archive of the given files, for tests and benchmarks.
//
//   ovk_pack [-m METHOD] [-b BLOCKSIZE] [-t] ARCHIVE FILE...
//
// -m  compression method 0-4 (default 1)
// -b  literal/length symbols per block for methods 1-3, 1-65536 (default 65536)
// -t  mark the entries as text (file type 1) instead of binary
//
// Each FILE becomes one entry, named as given with every '/' turned into '\'
// and entry_pos at the start of the bare file name; its date and time are
// the file's modification time as DOS local time, its attributes 0x20. The
// main header is named after ARCHIVE and dated with the newest entry's time.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovk_writer.h"

namespace {

struct PackOptions {
    int method = 1;
    std::size_t block_size = ovk_test::kMaxBlockSize;
    bool text = false;
    std::string archive;
    std::vector<std::string> files;
};

[[noreturn]] void usage_error(const std::string& why) {
    throw std::invalid_argument(why + "\nusage: ovk_pack [-m METHOD] [-b BLOCKSIZE] [-t] ARCHIVE FILE...");
}

unsigned long parse_number(const std::string& text, unsigned long low, unsigned long high, const char* what) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high) {
        usage_error(std::string("bad ") + what + ": " + text);
    }
    return value;
}

PackOptions parse_command_line(int argc, char** argv) {
    PackOptions options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string flag = argv[i];
        if (flag == "-t") {
            options.text = true;
        } else if ((flag == "-m" || flag == "-b") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (flag == "-m") {
                options.method = static_cast<int>(parse_number(value, 0, 4, "method"));
            } else {
                options.block_size = parse_number(value, 1, ovk_test::kMaxBlockSize, "block size");
            }
        } else {
            usage_error("unknown or incomplete option " + flag);
        }
    }
    if (argc - i < 2) {
        usage_error("an archive and at least one file are needed");
    }
    options.archive = argv[i++];
    options.files.assign(argv + i, argv + argc);
    return options;
}

ovk_test::Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    return ovk_test::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The file's modification time as packed DOS local time; times before 1980
// become 1980-01-01 00:00:00.
std::uint32_t dos_modification_time(const std::string& path) {
    // stat rather than std::filesystem's clock, which not every C++ library
    // converts to system time (that of the WebAssembly build does not).
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        throw std::runtime_error("cannot read the time of " + path);
    }
    const std::time_t seconds = status.st_mtime;
    const std::tm local = *std::localtime(&seconds);
    if (local.tm_year < 80) {
        return ovk_test::dos_time_stamp(1980, 1, 1, 0, 0, 0);
    }
    return ovk_test::dos_time_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec);
}

std::string stored_name(std::string name) {
    for (char& c : name) {
        if (c == '/') {
            c = '\\';
        }
    }
    return name;
}

// Length of the directory or drive part: up to and including the last '\' or ':'.
std::uint16_t directory_part_length(const std::string& name) {
    const std::size_t last = name.find_last_of("\\:");
    return static_cast<std::uint16_t>(last == std::string::npos ? 0 : last + 1);
}

ovk_test::Entry make_file_entry(const std::string& path, const PackOptions& options) {
    const ovk_test::Bytes plain = read_file(path);
    if (plain.size() > 0xFFFFFFFFu) {
        throw std::runtime_error(path + " is too large for an archive entry");
    }
    ovk_test::CompressOptions compress_options;
    compress_options.lzh.block_size = options.block_size;
    ovk_test::Entry entry = ovk_test::make_entry(stored_name(path), plain, options.method, compress_options);
    entry.header.entry_pos = directory_part_length(entry.header.name);
    entry.header.file_type = options.text ? 1 : 0;
    entry.header.file_mode = 0x20;
    entry.header.time_stamp = dos_modification_time(path);
    return entry;
}

void pack(const PackOptions& options) {
    std::vector<ovk_test::Entry> entries;
    std::uint32_t newest = 0;
    for (const std::string& path : options.files) {
        entries.push_back(make_file_entry(path, options));
        newest = std::max(newest, entries.back().header.time_stamp);
    }
    ovk_test::ArchiveBuilder archive;
    const std::string archive_name = std::filesystem::path(options.archive).filename().string();
    archive.main_header(ovk_test::main_header_fields(archive_name, newest));
    for (const ovk_test::Entry& entry : entries) {
        archive.entry(entry);
    }
    archive.end_marker();
    archive.write_to_file(options.archive);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        pack(parse_command_line(argc, argv));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ovk_pack: " << error.what() << '\n';
        return 1;
    }
}
