// Runs the fuzz target without a fuzzing engine: over each file named on the
// command line, and over a fixed series of damaged copies of it (bytes
// changed, inserted and removed, the file cut short). Built into the test
// suite, so that every build checks the damaged-input paths under the
// sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_exit.h"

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

}  // namespace

int main(int argc, char* argv[]) {
    const int copies_per_file = 600;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const Bytes original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(original.data(), original.size());
        Generator random{static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15u};
        for (int copy = 0; copy < copies_per_file; ++copy) {
            const Bytes input = damaged(original, random);
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    std::fprintf(stderr, "%d files and %d damaged copies each read\n", argc - 1, copies_per_file);
    return 0;
}
