// Plain decoders for checking the test-side encoders. They decode the same
// formats as the product, but into a flat buffer, and they refuse whatever
// a correct encoder never writes: incomplete or over-full codes, lengths
// above 16, descriptions past the last symbol, matches that reach before
// the first byte or beyond the window, reading past the end of the data,
// and unused whole bytes after the last item. Each refusal throws
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "byte_buffer.h"

namespace ovk_test {

// A prefix code as a block header sent it.
struct SentCode {
    std::optional<std::uint16_t> single_symbol;  // the one-symbol form
    std::vector<std::uint8_t> lengths;           // the full form (all 0 in the one-symbol form)
};

struct LzhBlockInfo {
    std::size_t size = 0;  // literal/length symbols, 1 to 65,536
    SentCode code_length;
    SentCode litlen;
    SentCode distance;
};

// Decodes method 1-3 data of an entry of `original_size` bytes. Like the
// product it emits the whole last match, so the result is longer than
// `original_size` when that match runs past it. Records the block headers
// in `blocks` when given.
Bytes reference_lzh_decode(std::span<const std::uint8_t> compressed, std::size_t original_size,
                           std::vector<LzhBlockInfo>* blocks = nullptr);

// Decodes method 4 data of an entry of `original_size` bytes.
Bytes reference_method4_decode(std::span<const std::uint8_t> compressed, std::size_t original_size);

// Entry data of method 0 (returned as it is), 1-3 or 4.
Bytes reference_decode(int method, std::span<const std::uint8_t> compressed, std::size_t original_size);

// What the product does with an entry's data, damaged or not.
struct ReferenceOutcome {
    Bytes output;              // every byte handed on, the whole last match included
    bool bad_huffman = false;  // a block header describes no usable code: the run ends
    std::size_t taken = 0;     // bytes taken from the archive (when the run goes on)
    std::uint32_t compressed_left = 0;  // of the compressed size, bytes not taken
};

// Decodes method 1-3 or 4 data the way the product does, refusing nothing:
// `file_bytes` are the archive's bytes from the entry's first one to the end
// of the file, and the entry claims `compressed_size` of them. Bytes the file
// lacks read as 0xFF, bits past the compressed size as zeros. A code whose
// lengths are all 0 decodes symbol 0 from no bits; history before the first
// byte, and distances of 26,624 or more, read as zeros. The archive gives up
// the bytes that a 16-bit look-ahead needs for the bits consumed (for method
// 4 counting the bits of its 16-bit buffer, which is topped up to 16 bits
// before a prefix bit when empty and before a field that it holds too few
// bits for).
ReferenceOutcome reference_decode_as_product(int method, std::span<const std::uint8_t> file_bytes,
                                             std::uint32_t compressed_size,
                                             std::uint32_t original_size);

}  // namespace ovk_test
