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

}  // namespace
}  // namespace e2e
