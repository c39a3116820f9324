// Speed of the CRC-32 candidates on blocks of the sizes deovk feeds: 4096
// bytes (stored copy) and 26,624 bytes (a full history window).
//
//   c++ -O2 -std=c++20 bench/crc_speed.cpp -ldeflate -lz -o crc_speed && ./crc_speed
//
// Prints GB/s for the byte-at-a-time table, libdeflate_crc32 and zlib's
// crc32_z, each over the same bytes, in turns, the best of several rounds.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

uint32_t table[256];

uint32_t crc_bytewise(uint32_t crc, const unsigned char* p, std::size_t n) {
    crc = ~crc;
    while (n-- > 0) crc = table[(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

uint32_t crc_libdeflate(uint32_t crc, const unsigned char* p, std::size_t n) {
    return libdeflate_crc32(crc, p, n);
}

uint32_t crc_zlib(uint32_t crc, const unsigned char* p, std::size_t n) {
    return static_cast<uint32_t>(crc32_z(crc, p, n));
}

}  // namespace

int main() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    struct Candidate {
        const char* name;
        uint32_t (*fold)(uint32_t, const unsigned char*, std::size_t);
    };
    const Candidate candidates[] = {
        {"table, byte at a time", crc_bytewise},
        {"libdeflate_crc32", crc_libdeflate},
        {"zlib crc32_z", crc_zlib},
    };
    const std::size_t total = std::size_t{64} << 20;
    std::printf("| block (bytes) | candidate | GB/s |\n|---|---|---|\n");
    for (const std::size_t size : {std::size_t{4096}, std::size_t{26624}}) {
        std::vector<unsigned char> bytes(total);
        for (std::size_t i = 0; i < total; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + i / 4099);
        double best[3] = {0, 0, 0};
        uint32_t results[3] = {0, 0, 0};
        for (int round = 0; round < 5; ++round) {
            for (int c = 0; c < 3; ++c) {
                const auto start = std::chrono::steady_clock::now();
                uint32_t crc = 0;
                for (std::size_t at = 0; at + size <= total; at += size) {
                    crc = candidates[c].fold(crc, bytes.data() + at, size);
                }
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                best[c] = std::max(best[c], static_cast<double>(total / size * size) / took.count() / 1e9);
                results[c] = crc;
            }
        }
        for (int c = 0; c < 3; ++c) {
            std::printf("| %zu | %s | %.2f |\n", size, candidates[c].name, best[c]);
        }
        if (results[1] != results[0] || results[2] != results[0]) {
            std::printf("the candidates disagree\n");
            return 1;
        }
    }
    return 0;
}
