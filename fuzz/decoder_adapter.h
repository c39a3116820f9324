// The tool's decoders and code tables as the fuzz targets reach them. When
// their interface changes, this file follows and the targets stay as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "archive/status.h"
#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "decode/prefix_table.h"

// Decodes one entry's data, held in memory, with the decoder of method 1 to
// 4, every byte going to sink. On success compressed_left receives the
// bytes of the compressed size not taken, and position how many bytes of
// data were taken: where the next header would begin.
inline Status run_entry_decoder(int method, const std::uint8_t* data, std::size_t size,
                                const CompressedEntry& entry, BlockSink& sink,
                                std::uint32_t& compressed_left, std::size_t& position) {
    // A working state for this entry alone, as the tool keeps one.
    DecoderState state;
    ByteSource source = ByteSource::over_memory(data, size, 0);
    const Status status = method == 4 ? expand_method_4(state, source, entry, sink, compressed_left)
                                      : expand_methods_1_to_3(state, source, entry, sink, compressed_left);
    position = static_cast<std::size_t>(source.held_begin() - data);
    return status;
}

// Codes of up to 19 symbols go through the small table, larger ones through
// the literal/length table, whose subtables have room for 510 symbols. The
// value of each table entry is the symbol itself, so that a lookup names the
// symbol it decoded.
struct FuzzCodeTable {
    std::array<uint32_t, litlen_symbol_count> identity{};
    std::array<uint32_t, litlen_table_size> table{};
    FuzzCodeTable() {
        for (std::size_t s = 0; s < identity.size(); ++s) {
            identity[s] = static_cast<uint32_t>(s) << 16;
        }
    }
};

inline FuzzCodeTable& fuzz_code_table() {
    static FuzzCodeTable code;
    return code;
}

inline int fuzz_table_bits(int symbol_count) {
    return symbol_count > code_length_symbol_count ? litlen_table_bits : small_table_bits;
}

// Builds a code of symbol_count symbols into the tool's tables, as a block
// header does; bad_huffman_code when the lengths are refused. The lookup
// width follows from the symbol count.
inline Status build_code(int symbol_count, const std::uint8_t* lengths, int /*table_bits*/) {
    FuzzCodeTable& code = fuzz_code_table();
    const SymbolMeanings meanings{code.identity.data(), symbol_count};
    return build_prefix_table(meanings, lengths, fuzz_table_bits(symbol_count), code.table.data());
}

// Decodes one symbol of the code built last, with `window` as the next 16
// bits of the stream and zero bits after them. Returns the symbol; `after` is
// the 16-bit window left behind, which shows how many bits were consumed.
inline unsigned decode_with_code(int symbol_count, const std::uint8_t* /*lengths*/,
                                 int /*table_bits*/, std::uint16_t window, std::uint16_t& after) {
    BitReader reader;
    reader.bits = static_cast<uint64_t>(window) << 48;
    reader.count = 48;  // the window, then zero bits
    const uint32_t entry =
        look_up_entry(fuzz_code_table().table.data(), fuzz_table_bits(symbol_count), reader.bits);
    consume_bits(reader, entry_length(entry));
    after = static_cast<std::uint16_t>(reader.bits >> 48);
    return entry_value(entry);
}
