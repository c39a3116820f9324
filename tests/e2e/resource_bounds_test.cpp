// Sizes in headers are untrusted: whatever an entry claims, a run holds the
// fixed tables, one history window and its stream buffers, and its work follows
// the bytes it actually reads and produces.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "archives.h"
#include "bit_writer.h"
#include "deovk_runner.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace e2e {
namespace {

using ovk_test::BitWriter;
using ovk_test::Bytes;
using ovk_test::Entry;

constexpr std::uint32_t claims_2_gib = 0x7FFFFFFF;

Entry entry_with(const std::string& name, int method, Bytes data, std::uint32_t compressed_size,
                 std::uint32_t original_size) {
    Entry entry;
    entry.header.name = name;
    entry.header.method = static_cast<std::uint8_t>(method);
    entry.header.compressed_size = compressed_size;
    entry.header.original_size = original_size;
    entry.data = std::move(data);
    return entry;
}

// Method 1 data whose blocks each repeat one byte 16 MiB long from a few
// bits (one-symbol codes: a match of 256 at distance 0, 65,536 times), then a
// block whose code-length code is over-full.
Bytes repeats_then_bad_code(int blocks) {
    BitWriter out;
    // A first block of one literal, so that the matches have a byte to repeat.
    out.put_bits(1, 16);
    ovk_test::write_single_symbol_code(out, 0, 5);
    ovk_test::write_single_symbol_code(out, 'z', 9);
    ovk_test::write_single_symbol_code(out, 0, 5);
    for (int i = 0; i < blocks; ++i) {
        out.put_bits(0, 16);  // 65,536 symbols
        ovk_test::write_single_symbol_code(out, 0, 5);
        ovk_test::write_single_symbol_code(out, 509, 9);  // a match of 256
        ovk_test::write_single_symbol_code(out, 0, 5);    // at distance 0
    }
    out.put_bits(1, 16);
    ovk_test::write_small_code(out, std::vector<std::uint8_t>{1, 1, 1}, true);
    return out.bytes();
}

// Method 4 data: a literal, then matches of 256 at distance 0.
Bytes method4_repeats(std::size_t matches) {
    std::vector<ovk_test::LzToken> tokens = {ovk_test::LzToken::lit('z')};
    tokens.insert(tokens.end(), matches, ovk_test::LzToken::match(256, 0));
    return ovk_test::method4_encode_tokens(tokens);
}

TEST(ResourceBounds, ClaimsOfTwoGibibytesTakeNoMoreMemoryThanASmallEntry) {
    test_common::ScratchDir scratch;
    const auto run_on = [&scratch](const std::string& command, std::initializer_list<Entry> entries) {
        test_common::write_file(scratch / "arc.ovk", archive_of(entries));
        RunOptions options;
        options.measure_peak_memory = true;
        return run_deovk(scratch.path(), {command, "arc"}, options);
    };
    const RunResult baseline = run_on("t", {ovk_test::make_entry("SMALL", "z", 1)});
    ASSERT_EQ(baseline.exit_status, 0) << baseline.output;

    struct Claim {
        const char* what;
        const char* command;
        Entry entry;
        const char* ends_with;
    };
    const std::vector<Claim> claims = {
        {"a listing of both sizes", "l", entry_with("HUGE", 1, Bytes(10, 0), claims_2_gib, claims_2_gib),
         // The skip leads past the end of the file, where the next header is due.
         "\nCan't read file or unexpected end of file\n"},
        {"stored data cut short, written out", "x", entry_with("STORED", 0, Bytes(300000, 's'), claims_2_gib, claims_2_gib),
         "\nCan't read file or unexpected end of file\n"},
        {"stored data cut short", "t", entry_with("STORED", 0, Bytes(300000, 's'), claims_2_gib, claims_2_gib),
         "\nCan't read file or unexpected end of file\n"},
        {"64 MiB decoded, then a bad code", "t",
         entry_with("LZ", 1, repeats_then_bad_code(4), claims_2_gib, claims_2_gib), "\nBad Huffman code\n"},
        {"32 MiB of method 4", "t", entry_with("M4", 4, method4_repeats(131072), claims_2_gib, 32 << 20),
         // The next header is read where the decoder stopped, inside the data.
         "CRC error!\n\nBad header\n"},
    };
    for (const Claim& claim : claims) {
        SCOPED_TRACE(claim.what);
        const RunResult result = run_on(claim.command, {claim.entry});
        EXPECT_EQ(result.exit_status, 1);
        ASSERT_GE(result.output.size(), std::string(claim.ends_with).size());
        EXPECT_EQ(result.output.substr(result.output.size() - std::string(claim.ends_with).size()),
                  claim.ends_with);
        // The slack covers the allocator's and the loader's noise; a buffer
        // sized by any claim here would be megabytes at least.
        EXPECT_GT(result.peak_memory_kb, 0);
        EXPECT_LE(result.peak_memory_kb, baseline.peak_memory_kb + 2048)
            << "baseline " << baseline.peak_memory_kb << " KB";
    }
}

// Directories of many files: a run holds at most a few bytes for each name
// of a directory it extracts into, and nothing for those of a directory it
// only opens the archive in.
TEST(ResourceBounds, ManyFilesInADirectoryTakeLittleMemory) {
    constexpr int many = 10000;
    test_common::ScratchDir small;
    test_common::ScratchDir crowded;
    const Bytes archive = archive_of({ovk_test::make_entry("SMALL", "z", 0)});
    for (const test_common::ScratchDir* dir : {&small, &crowded}) {
        test_common::write_file(*dir / "ARC.OVK", archive);
        test_common::write_file(*dir / "low.ovk", archive);
    }
    for (int i = 0; i < many; ++i) {
        test_common::write_file(crowded / ("other" + std::to_string(i)), "");
    }
    RunOptions measured;
    measured.measure_peak_memory = true;
    // Named as on disk, and in another case than on disk.
    for (const char* name : {"ARC.OVK", "low"}) {
        SCOPED_TRACE(name);
        const RunResult baseline = run_deovk(small.path(), {"l", name}, measured);
        const RunResult result = run_deovk(crowded.path(), {"l", name}, measured);
        ASSERT_EQ(baseline.exit_status, 0) << baseline.output;
        EXPECT_EQ(result.output, baseline.output);
        EXPECT_GT(result.peak_memory_kb, 0);
        // Listing every name, as a set of strings would, takes megabytes.
        EXPECT_LE(result.peak_memory_kb, baseline.peak_memory_kb + 512)
            << "baseline " << baseline.peak_memory_kb << " KB";
    }

    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("MANY.OVK", 0));
    for (int i = 0; i < many; ++i) {
        builder.entry(ovk_test::make_entry("F" + std::to_string(i), "f", 0));
    }
    test_common::write_file(small / "many.ovk", builder.end_marker().bytes());
    std::filesystem::create_directory(small / "one");
    std::filesystem::create_directory(small / "all");
    const RunResult baseline = run_deovk(small / "one", {"x", "../ARC.OVK"}, measured);
    const RunResult result = run_deovk(small / "all", {"x", "../many"}, measured);
    ASSERT_EQ(baseline.exit_status, 0) << baseline.output;
    ASSERT_EQ(result.exit_status, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small / "all"), std::filesystem::directory_iterator()),
              many);
    // The sanitizers' allocator keeps what each file's stream held for a while.
    if (!built_with_sanitizers) {
        EXPECT_LE(result.peak_memory_kb, baseline.peak_memory_kb + 1024)
            << "baseline " << baseline.peak_memory_kb << " KB";
    }
}

}  // namespace
}  // namespace e2e
