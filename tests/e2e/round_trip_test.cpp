// Every method end to end: data compressed by the test-side encoders, then
// tested and extracted by deovk, must come back byte for byte with good CRCs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "archives.h"
#include "deovk_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using ovk_test::Bytes;
using ovk_test::CompressOptions;
using ovk_test::Entry;

struct Item {
    std::string name;
    Bytes content;
    int method;
    CompressOptions options;
};

class RoundTrip : public ScratchTest {
protected:
    // Packs the items as binary entries into one archive, tests it, extracts
    // it, and compares every file with its content.
    void expect_round_trip(const std::vector<Item>& items) {
        ovk_test::ArchiveBuilder builder;
        builder.main_header(ovk_test::main_header_fields("ARC.OVK", example_time));
        for (const Item& item : items) {
            Entry entry = ovk_test::make_entry(item.name, item.content, item.method, item.options);
            entry.header.time_stamp = example_time;
            builder.entry(entry);
        }
        builder.end_marker();
        builder.write_to_file(at("arc.ovk"));
        const fs::path work = at("work");
        fs::remove_all(work);
        fs::create_directories(work);

        char count[32];
        std::snprintf(count, sizeof count, "%5zu file(s)\n", items.size());
        const std::string count_line = count;
        for (const std::string command : {"t", "x"}) {
            SCOPED_TRACE(command);
            const RunResult result = run_deovk(work, {command, "../arc"});
            EXPECT_EQ(result.exit_status, 0) << result.output;
            EXPECT_EQ(result.output.find("CRC error"), std::string::npos) << result.output;
            ASSERT_GE(result.output.size(), count_line.size());
            EXPECT_EQ(result.output.substr(result.output.size() - count_line.size()), count_line);
        }
        for (const Item& item : items) {
            EXPECT_EQ(test_common::read_file(work / item.name), item.content) << item.name;
        }
    }
};

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Text-like data with repeats at every distance the window allows.
Bytes words(std::size_t size, unsigned seed) {
    static const char* const vocabulary[] = {"archive ", "entry ", "header ", "window ", "match ",
                                             "literal ", "block ", "code ", "\n", "length "};
    std::mt19937 generator(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        for (const char* c = vocabulary[generator() % 10]; *c != '\0' && bytes.size() < size; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    return bytes;
}

const int all_methods[] = {0, 1, 2, 3, 4};

TEST_F(RoundTrip, SizesAroundTheWindow) {
    std::vector<Item> items;
    for (int method : all_methods) {
        for (const std::size_t size : {0u, 1u, 2u, 3u, 26623u, 26624u, 26625u, 53248u, 100000u}) {
            items.push_back({"M" + std::to_string(method) + "_" + std::to_string(size), words(size, 7), method, {}});
        }
    }
    expect_round_trip(items);
}

TEST_F(RoundTrip, RunsNoiseAndManyBlocks) {
    std::vector<Item> items;
    for (int method : all_methods) {
        const std::string m = std::to_string(method);
        items.push_back({"RUN" + m, Bytes(300000, 0x41), method, {}});
        items.push_back({"NOISE" + m, random_bytes(70000, 3), method, {}});
        Bytes mixed = random_bytes(20000, 5);
        const Bytes text = words(60000, 9);
        mixed.insert(mixed.end(), text.begin(), text.end());
        mixed.insert(mixed.end(), 5000, 0);
        items.push_back({"MIXED" + m, mixed, method, {}});
    }
    for (std::size_t block_size : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{65536}}) {
        CompressOptions options;
        options.lzh.block_size = block_size;
        items.push_back({"BLOCKS" + std::to_string(block_size), words(150000, 11), 1, options});
    }
    CompressOptions literals_only;
    literals_only.lzh.matching = false;
    literals_only.method4.matching = false;
    items.push_back({"LITERALS1", words(40000, 13), 2, literals_only});
    items.push_back({"LITERALS4", words(40000, 13), 4, literals_only});
    expect_round_trip(items);
}

// Codes long enough that decoding walks the trees below the lookup tables:
// literal/length codes of 13 to 16 bits, small codes of 9 to 16 bits.
TEST_F(RoundTrip, LongCodesWalkTheTrees) {
    // Seventeen literals with counts 2^16, 2^15, ..., 1, 1: the best code
    // gives them the lengths 1 to 16.
    Bytes skewed;
    for (int symbol = 0; symbol <= 16; ++symbol) {
        skewed.insert(skewed.end(), std::size_t{1} << (symbol < 16 ? 16 - symbol : 0),
                      static_cast<std::uint8_t>('a' + symbol));
    }
    std::shuffle(skewed.begin(), skewed.end(), std::mt19937(17));
    CompressOptions literal_tree;
    literal_tree.lzh.matching = false;

    // Complete small codes with lengths up to 16: every distance and
    // code-length symbol has a code, most of them long.
    CompressOptions small_trees;
    small_trees.lzh.distance_lengths =
        std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    small_trees.lzh.code_length_lengths =
        std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 15, 16, 16, 16, 16};
    // The distance code's short codes go to the far distances, so that
    // nearly every match walks the tree.
    CompressOptions far_first = small_trees;
    far_first.lzh.distance_lengths =
        std::vector<std::uint8_t>{16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

    expect_round_trip({{"SKEWED", skewed, 1, literal_tree},
                       {"SMALL", words(120000, 19), 3, small_trees},
                       {"FARFIRST", words(120000, 23), 3, far_first}});
}

TEST_F(RoundTrip, FilesOfThisMachine) {
    std::vector<Item> items;
    const fs::path candidates[] = {"/usr/share/common-licenses/GPL-3", "/bin/ls", DEOVK_BINARY};
    for (const fs::path& path : candidates) {
        if (!fs::exists(path)) continue;
        Bytes content = test_common::read_file(path);
        if (content.size() > 2000000) content.resize(2000000);
        for (int method : all_methods) {
            items.push_back({path.filename().string() + "." + std::to_string(method), content, method, {}});
        }
    }
    ASSERT_FALSE(items.empty());
    expect_round_trip(items);
}

}  // namespace
}  // namespace e2e
