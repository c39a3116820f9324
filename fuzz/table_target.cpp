// Fuzz target: the Huffman table builder over arbitrary lists of code
// lengths. A list whose lengths are all 16 or less and whose weights
// 2^(16 - length) add up to exactly 65,536 must be accepted, and then every
// code word decodes to its own symbol and consumes exactly its length, and
// any 16 bits decode to the symbol whose code word begins them. A list whose
// weights add up to 0 (every length 0) is accepted as a code that yields
// symbol 0 from no bits. Every other list is refused (bad_huffman_code).
//
// Input: byte 0 picks the code's shape (0: the code-length code, 19 symbols
// and 8 table bits; 1: the distance code, 17 and 8; 2: the literal/length
// code, 510 and 12; 3: 2 + byte 1 mod 509 symbols with 8 table bits, or 12
// when bit 2 of byte 0 is set). Then one byte per symbol: 0 to 235 give the
// length byte mod 17, 236 to 255 the lengths 17 to 20 that damaged block
// headers can give. Missing bytes are length 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder_adapter.h"
#include "fuzz_target.h"
#include "lzh_encoder.h"

namespace {

struct CodeCase {
    int symbol_count = 0;
    int table_bits = 8;
    std::vector<std::uint8_t> lengths;
};

CodeCase read_case(const std::uint8_t* input, std::size_t size) {
    CodeCase code;
    std::size_t next = 1;
    switch (input[0] % 4) {
        case 0: code.symbol_count = 19; break;
        case 1: code.symbol_count = 17; break;
        case 2: code.symbol_count = 510; code.table_bits = 12; break;
        default:
            code.symbol_count = 2 + (size > 1 ? input[1] % 509 : 0);
            code.table_bits = (input[0] & 4) != 0 ? 12 : 8;
            next = 2;
            break;
    }
    code.lengths.assign(static_cast<std::size_t>(code.symbol_count), 0);
    for (std::size_t s = 0; s < code.lengths.size() && next + s < size; ++s) {
        const unsigned byte = input[next + s];
        code.lengths[s] = static_cast<std::uint8_t>(byte < 236 ? byte % 17 : 17 + (byte - 236) % 4);
    }
    return code;
}

// 1: a complete code; 0: no symbol at all; -1: must be refused.
int expected_verdict(const CodeCase& code) {
    std::uint32_t weight = 0;
    for (std::uint8_t length : code.lengths) {
        if (length > 16) return -1;
        if (length != 0) weight += 1u << (16 - length);
    }
    return weight == 65536 ? 1 : weight == 0 ? 0 : -1;
}

[[noreturn]] void fault(const char* what, unsigned a, unsigned b) {
    std::fprintf(stderr, "table builder: %s (%u, %u)\n", what, a, b);
    std::abort();
}

// A small deterministic generator for the bits below a code word.
std::uint32_t mix(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void check_decoding(const CodeCase& code, std::uint32_t seed) {
    const std::vector<std::uint16_t> words = ovk_test::canonical_codes(code.lengths);
    // Each code word, with arbitrary bits after it.
    for (int s = 0; s < code.symbol_count; ++s) {
        const int length = code.lengths[static_cast<std::size_t>(s)];
        if (length == 0) continue;
        const std::uint32_t tail = mix(seed) & ((1u << (16 - length)) - 1);
        const auto window = static_cast<std::uint16_t>(
            static_cast<std::uint32_t>(words[static_cast<std::size_t>(s)]) << (16 - length) | tail);
        std::uint16_t after = 0;
        const unsigned got = decode_with_code(code.symbol_count, code.lengths.data(), code.table_bits, window, after);
        if (got != static_cast<unsigned>(s)) fault("a code word decodes to another symbol", static_cast<unsigned>(s), got);
        if (after != static_cast<std::uint16_t>(window << length)) fault("a code word consumes a wrong number of bits", static_cast<unsigned>(s), after);
    }
    // Arbitrary windows: the symbol found is the one whose word begins them.
    for (int i = 0; i < 64; ++i) {
        const auto window = static_cast<std::uint16_t>(mix(seed));
        std::uint16_t after = 0;
        const unsigned got = decode_with_code(code.symbol_count, code.lengths.data(), code.table_bits, window, after);
        if (got >= static_cast<unsigned>(code.symbol_count) || code.lengths[got] == 0) fault("a window decodes to no symbol", window, got);
        const int length = code.lengths[got];
        if (words[got] != window >> (16 - length)) fault("a window decodes to a symbol that does not begin it", window, got);
    }
}

void check_empty_code(const CodeCase& code, std::uint32_t seed) {
    for (int i = 0; i < 8; ++i) {
        const auto window = static_cast<std::uint16_t>(mix(seed));
        std::uint16_t after = 0;
        const unsigned got = decode_with_code(code.symbol_count, code.lengths.data(), code.table_bits, window, after);
        if (got != 0 || after != window) fault("a code without symbols yields another symbol or consumes bits", got, after);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const CodeCase code = read_case(input, size);
    const int expected = expected_verdict(code);
    const Status status = build_code(code.symbol_count, code.lengths.data(), code.table_bits);
    if (status != Status::ok && status != Status::bad_huffman_code) {
        fault("the builder gave a status other than ok and bad_huffman_code", static_cast<unsigned>(status), 0);
    }
    const bool refused = status == Status::bad_huffman_code;
    if (refused != (expected < 0)) {
        fault(refused ? "a usable code was refused" : "an unusable code was accepted", refused, static_cast<unsigned>(expected));
    }
    std::uint32_t seed = static_cast<std::uint32_t>(size);
    for (std::size_t i = 0; i < size; ++i) seed = seed * 31u + input[i];
    if (expected == 1) check_decoding(code, seed);
    if (expected == 0) check_empty_code(code, seed);
    return 0;
}
