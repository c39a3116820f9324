// A plain decoder that takes any bytes as the tool does, for comparison with
// the tool's own decoders. It reads one bit at a time into a flat buffer and
// keeps none of the tool's tables, windows or bit buffers; the rules below
// are what the tool does with data that no encoder would write, so that the
// two must agree byte for byte on every input:
//  - Bits are taken most significant first. The bit input keeps 16 bits
//    ahead of what it has consumed, and takes a byte only when it needs one:
//    after c bits consumed, ceil((c + 16) / 8) bytes have entered it, of which
//    at most compressed_size were taken from the file. Bytes the size promises
//    beyond the end of the file enter as 0xFF; after the size, bits are 0.
//  - Method 4 moves bits into a 16-bit buffer of its own, refilled only when
//    a take finds too few there; the bit input has consumed the refills.
//  - A code length above 16, or lengths whose weights 2^(16 - length) add up
//    to anything but 65,536 or 0, are "Bad Huffman code". Lengths all 0 make
//    a code whose every lookup is symbol 0 from no bits; the one-symbol form
//    gives its symbol from no bits, and a symbol the code lacks is bad.
//  - Length fields past a code's last symbol are read; any but 0 is bad.
//  - A match copies zeros from before the entry's first byte, and a distance
//    of 26,624 or more (methods 1 to 3) stores that many zeros.
//  - The last match is stored whole, even past the original size.
#pragma once

#include <cstdint>
#include <span>

#include "byte_buffer.h"

namespace ovk_test {

struct PlainDecoding {
    // The bytes handed on: all bytes decoded, or after "Bad Huffman code"
    // only the full windows (26,624 bytes each) handed on before it.
    Bytes emitted;
    // Progress frames: one at the start and one before each full window.
    int ticks = 0;
    bool bad_huffman_code = false;
    // Bytes taken from the entry's compressed_size, those past the end of
    // the file included.
    std::uint32_t bytes_taken = 0;
};

// Decodes an entry of `method` (1 to 4) whose data starts at `file_rest`, the
// rest of the archive file, with the header's compressed and original size
// (compressed_size is taken as unsigned, original_size as unsigned).
PlainDecoding plain_decode(int method, std::span<const std::uint8_t> file_rest,
                           std::uint32_t compressed_size, std::uint32_t original_size);

}  // namespace ovk_test
