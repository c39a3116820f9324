// Runs a fuzz target without a fuzzing engine, over every file named on the
// command line and every file in the directories named, and over a fixed
// series of N damaged copies of each file named after --damaged N (bytes
// changed, inserted and removed, the file cut short). With --repair, every
// other damaged copy has its headers repaired first, as the archive targets'
// mutator does. Built into the test suite, so that every build, the
// sanitizer and coverage builds included, runs the corpora and the
// damaged-input paths.
//
//   replay [--repair] PATH... [--damaged N PATH...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "header_repair.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small deterministic generator, so that every run damages alike.
struct Generator {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33);
    }
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }
};

Bytes damaged(const Bytes& original, Generator& random) {
    Bytes copy = original;
    const int changes = 1 + static_cast<int>(random.below(4));
    for (int i = 0; i < changes && !copy.empty(); ++i) {
        const std::size_t at = random.below(copy.size());
        switch (random.below(5)) {
            case 0: copy[at] = static_cast<uint8_t>(copy[at] ^ (1u << random.below(8))); break;
            case 1: copy[at] = static_cast<uint8_t>(random.next()); break;
            case 2: copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random.next())); break;
            case 3: copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: copy.resize(at); break;
        }
    }
    return copy;
}

// Absolute paths: the archive targets change the current directory.
std::vector<std::filesystem::path> input_files(const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> files;
    for (const std::string& given : paths) {
        const std::filesystem::path path = std::filesystem::absolute(given);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> inside;
            for (const auto& item : std::filesystem::directory_iterator(path)) {
                if (item.is_regular_file()) inside.push_back(item.path());
            }
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.emplace_back(path);
        }
    }
    return files;
}

}  // namespace

int main(int argc, char* argv[]) {
    int copies_per_file = 0;
    bool repair = false;
    // The files in order, each with the number of damaged copies it gets.
    std::vector<std::pair<std::filesystem::path, int>> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--damaged") == 0 && i + 1 < argc) {
            copies_per_file = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--repair") == 0) {
            repair = true;
        } else {
            for (const std::filesystem::path& file : input_files({argv[i]})) {
                files.emplace_back(file, copies_per_file);
            }
        }
    }
    uint64_t seed = 1;
    int damaged_count = 0;
    for (const auto& [file, copies] : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(original.data(), original.size());
        Generator random{seed++ * 0x9E3779B97F4A7C15u};
        for (int copy = 0; copy < copies; ++copy, ++damaged_count) {
            Bytes input = damaged(original, random);
            if (repair && copy % 2 == 1) {
                repair_headers(input.data(), input.size());
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::fprintf(stderr, "%zu files and %d damaged copies read\n", files.size(), damaged_count);
    return files.empty() ? 1 : 0;
}
