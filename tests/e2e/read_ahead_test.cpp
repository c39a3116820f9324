// Archives on which reading entries ahead, as several threads decode them,
// guesses wrong or meets an entry that ends the run. The suite runs with one
// thread and with four, and both must give exactly this output and leave
// exactly these files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archives.h"
#include "bit_writer.h"
#include "deovk_runner.h"
#include "reference_decoder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::BitWriter;
using ovk_test::Bytes;
using ovk_test::Entry;
using test_common::read_file;
using test_common::write_file;

class ReadAhead : public ScratchTest {};

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string text_of(int lines, const std::string& word) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += word + " " + std::to_string(i * 7919 % 1000) + "\n";
    }
    return text;
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An entry whose header claims `extra` more bytes of data than decoding it
// takes: the next header lies where decoding stopped, not where the size
// says, as only a damaged or hand-made archive has it.
Entry overclaiming_entry(const std::string& name, const std::string& text, std::uint32_t extra) {
    Entry entry = ovk_test::make_entry(name, text, 1);
    Bytes with_room = entry.data;
    with_room.resize(entry.data.size() + 64, 0);
    const ovk_test::ReferenceOutcome outcome = ovk_test::reference_decode_as_product(
        1, with_room, static_cast<std::uint32_t>(with_room.size()), entry.header.original_size);
    // The look-ahead may have taken bytes beyond the data: they are there,
    // as zeros, and the next header follows them.
    entry.data.resize(outcome.taken, 0);
    entry.header.compressed_size = static_cast<std::uint32_t>(outcome.taken) + extra;
    return entry;
}

TEST_F(ReadAhead, ASizeThatClaimsTooMuchMovesTheNextHeaderToWhereDecodingStopped) {
    std::vector<Entry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(ovk_test::make_entry("E" + std::to_string(i) + ".TXT", text_of(50 + i, "entry"), 1));
    }
    // Among many entries, so that those after it have been read ahead at
    // the place its size names.
    entries[20] = overclaiming_entry("E20.TXT", text_of(70, "entry"), 5);
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    for (const Entry& entry : entries) builder.entry(entry);
    builder.end_marker();
    write_file(at("arc.ovk"), builder.bytes());

    std::string expected = banner + archive_opening("ARC.OVK");
    for (int i = 0; i < 40; ++i) {
        expected += testing("E" + std::to_string(i) + ".TXT") + frames(1, i) + "CRC OK\n";
    }
    expected += "   40 file(s)\n";
    const RunResult result = deovk({"t", "arc"});
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_status, 0);
}

// The place a size names may hold a real header: that of the entry after the
// next. The entries read ahead from there, their files made and written,
// are taken back, and each entry is extracted once, from its true place.
TEST_F(ReadAhead, FilesOfEntriesReadAtAWrongPlaceAreTakenBack) {
    std::vector<Entry> entries;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        texts.push_back(text_of(50 + i, "entry"));
        entries.push_back(ovk_test::make_entry("E" + std::to_string(i) + ".TXT", texts.back(), 1));
    }
    const auto archive_size = [&](std::size_t count) {
        ovk_test::ArchiveBuilder builder;
        builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
        for (std::size_t i = 0; i < count; ++i) builder.entry(entries[i]);
        return builder.bytes().size();
    };
    // E20 claims E21's header and data on top of its own.
    entries[20] = overclaiming_entry("E20.TXT", texts[20], 0);
    const std::size_t e21_size = archive_size(22) - archive_size(21);
    entries[20].header.compressed_size += static_cast<std::uint32_t>(e21_size);
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    for (const Entry& entry : entries) builder.entry(entry);
    builder.end_marker();
    write_file(at("arc.ovk"), builder.bytes());
    fs::create_directories(at("out"));

    std::string expected = banner + archive_opening("../ARC.OVK");
    for (int i = 0; i < 40; ++i) {
        expected += extracting("E" + std::to_string(i) + ".TXT") + frames(1, i) + "CRC OK\n";
    }
    expected += "   40 file(s)\n";
    const RunResult result = run_deovk(at("out"), {"x", "../arc"});
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("E" + std::to_string(i) + ".TXT");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(at("out")), names);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(read_file(at("out") / ("E" + std::to_string(i) + ".TXT")),
                  bytes_of(texts[static_cast<std::size_t>(i)]))
            << i;
    }
}

// A Huffman code that no data can be decoded with: the run ends there.
Entry unusable_entry(const std::string& name) {
    BitWriter bits;
    bits.put_pattern("0000000000000001");         // a block of one symbol
    bits.put_pattern("00100 001 001 001 00 001");  // code-length code: lengths 1, 1, 1, 1
    Entry entry;
    entry.header.name = name;
    entry.header.method = 1;
    entry.data = bits.bytes();
    entry.header.compressed_size = static_cast<std::uint32_t>(entry.data.size());
    entry.header.original_size = 10;
    return entry;
}

TEST_F(ReadAhead, AnEntryThatEndsTheRunLeavesNoFileOfTheEntriesAfterIt) {
    const std::string first = text_of(30, "first");
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    builder.entry(ovk_test::make_entry("FIRST.TXT", first, 1));
    builder.entry(unusable_entry("BAD.BIN"));
    for (int i = 0; i < 20; ++i) {
        builder.entry(ovk_test::make_entry("LATER" + std::to_string(i) + ".TXT", text_of(20, "later"), 4));
    }
    builder.end_marker();
    write_file(at("arc.ovk"), builder.bytes());

    const RunResult result = deovk({"x", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + extracting("FIRST.TXT") + frames(1) +
                                 "CRC OK\n" + extracting("BAD.BIN") + frames(1, 1) + fatal("Bad Huffman code"));
    EXPECT_EQ(result.exit_status, 1);
    // The entry that ended the run had written no byte, so its file went
    // too.
    EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"FIRST.TXT", "arc.ovk"}));
    EXPECT_EQ(read_file(at("FIRST.TXT")), bytes_of(first));
}

// A file that cannot be written whole, among entries read ahead whose files
// may be written by other threads meanwhile: the run ends at its turn with
// the failed write, and of the entries after it no file stays.
TEST_F(ReadAhead, AFileThatCannotBeWrittenEndsTheRunAtItsTurn) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
    const std::string first = text_of(30, "first");
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
    builder.entry(ovk_test::make_entry("FIRST.BIN", first, 1));
    builder.entry(ovk_test::make_entry("BIG.BIN", big, 1));
    for (int i = 0; i < 40; ++i) {
        builder.entry(ovk_test::make_entry("LATER" + std::to_string(i) + ".BIN", text_of(20, "later"), i % 2 == 0 ? 1 : 4));
    }
    builder.end_marker();
    write_file(at("arc.ovk"), builder.bytes());

    struct Fault {
        const char* what;
        RunOptions options;
        std::size_t big_kept;  // of BIG.BIN's bytes
    };
    const Fault faults[] = {
        {"a file-size limit", {.file_size_limit = 1000}, 1000},
        {"a close that fails",
         {.environment = {std::string("LD_PRELOAD=") + FAIL_CLOSE_LIBRARY, "FAIL_CLOSE_OF=BIG.BIN",
                          "ASAN_OPTIONS=verify_asan_link_order=0"}},
         big.size()},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        fs::remove_all(at("out"));
        fs::create_directories(at("out"));
        const RunResult result = run_deovk(at("out"), {"x", "../arc"}, fault.options);
        const std::string start = banner + archive_opening("../ARC.OVK") + extracting("FIRST.BIN") + frames(1) +
                                  "CRC OK\n" + extracting("BIG.BIN");
        const std::string ending = fatal("Can't write file. Disk full?");
        EXPECT_EQ(result.output.rfind(start, 0), 0u) << result.output;
        ASSERT_GE(result.output.size(), ending.size());
        EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
        EXPECT_EQ(result.output.find("CRC OK", start.size()), std::string::npos);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(names_in(at("out")), (std::vector<std::string>{"BIG.BIN", "FIRST.BIN"}));
        EXPECT_EQ(read_file(at("out") / "FIRST.BIN"), bytes_of(first));
        EXPECT_EQ(read_file(at("out") / "BIG.BIN").size(), fault.big_kept);
    }
}

}  // namespace
}  // namespace e2e
