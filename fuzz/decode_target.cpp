// Differential fuzz target: one entry's compressed data with its sizes and
// method, decoded by the tool's decoders and by the plain test-side decoder
// (reference_decode_as_product in reference_decoder.h). The bytes handed on,
// the bytes taken from the archive, the progress ticks and the "Bad Huffman
// code" verdict must agree exactly.
//
// Input: a 4-byte prefix, then the entry's data.
//   byte 0     bit 0: method 4, else methods 1 to 3 (one decoder)
//              bit 1: compressed size near 2^32, less byte 3
//              bits 4-7: how far to shift the original size right, so
//                     that most inputs decode few bytes and run fast
//   bytes 1-2  original size, up to 65,535: two full history windows and
//              part of a third, which is all the window handling needs
//   byte 3     compressed size: the data's length plus byte 3 taken as
//              signed (so the size may stop short of the data or run past
//              the end of the file)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "byte_buffer.h"
#include "decoder_adapter.h"
#include "fuzz_target.h"
#include "reference_decoder.h"

namespace {

using ovk_test::Bytes;

constexpr std::size_t prefix_size = 4;

struct EntryCase {
    int method = 1;
    std::uint32_t compressed_size = 0;
    std::uint32_t original_size = 0;
    std::span<const std::uint8_t> data;
};

EntryCase read_case(const std::uint8_t* input, std::size_t size) {
    EntryCase entry;
    entry.method = (input[0] & 1) != 0 ? 4 : 1;
    entry.data = std::span(input + prefix_size, size - prefix_size);
    const std::uint32_t original =
        (static_cast<std::uint32_t>(input[1]) | static_cast<std::uint32_t>(input[2]) << 8) >> (input[0] >> 4);
    entry.original_size = original;
    const int adjust = static_cast<std::int8_t>(input[3]);
    if ((input[0] & 2) != 0) {
        entry.compressed_size = 0xFFFFFFFFu - input[3];
    } else {
        const long long claimed = static_cast<long long>(entry.data.size()) + adjust;
        entry.compressed_size = claimed < 0 ? 0 : static_cast<std::uint32_t>(claimed);
    }
    return entry;
}

// What a decoder did with an entry: the bytes it handed on, its progress
// ticks, its verdict, the bytes it took from the compressed size and where
// the archive then stands (after a normal end).
struct EntryDecoding {
    Bytes emitted;
    int ticks = 0;
    bool bad_huffman_code = false;
    std::uint32_t bytes_taken = 0;
    std::int64_t archive_position = -1;
};

// Keeps every block and counts the ticks, as the entry layer's sink sees
// them.
class RecordingSink final : public BlockSink {
public:
    explicit RecordingSink(EntryDecoding& record) : record_(record) {}
    Status write_block(const unsigned char* buffer, std::size_t count) override {
        record_.emitted.insert(record_.emitted.end(), buffer, buffer + count);
        return Status::ok;
    }
    void tick_progress() override { ++record_.ticks; }

private:
    EntryDecoding& record_;
};

EntryDecoding decode_with_tool(const EntryCase& entry) {
    EntryDecoding result;
    RecordingSink sink(result);
    std::uint32_t compressed_left = 0;
    std::size_t position = 0;
    const Status status = run_entry_decoder(entry.method, entry.data.data(), entry.data.size(),
                                            CompressedEntry{entry.compressed_size, entry.original_size},
                                            sink, compressed_left, position);
    if (status == Status::bad_huffman_code) {
        result.bad_huffman_code = true;
    } else if (status != Status::ok) {
        std::fprintf(stderr, "the decoder failed with status %d\n", static_cast<int>(status));
        std::abort();
    } else {
        result.bytes_taken = entry.compressed_size - compressed_left;
        result.archive_position = static_cast<std::int64_t>(position);
    }
    return result;
}

// What the plain decoder says the tool must do: after a refused code only
// the full history windows are handed on, and the progress ticks are one at
// the start and one before each full window.
constexpr std::size_t history_half = 26624;

EntryDecoding decode_plainly(const EntryCase& entry) {
    ovk_test::ReferenceOutcome outcome = ovk_test::reference_decode_as_product(
        entry.method, entry.data, entry.compressed_size, entry.original_size);
    EntryDecoding plain;
    plain.bad_huffman_code = outcome.bad_huffman;
    plain.ticks = 1 + static_cast<int>(outcome.output.size() / history_half);
    if (outcome.bad_huffman) {
        outcome.output.resize(outcome.output.size() / history_half * history_half);
    }
    plain.emitted = std::move(outcome.output);
    plain.bytes_taken = entry.compressed_size - outcome.compressed_left;
    plain.archive_position = static_cast<std::int64_t>(outcome.taken);
    return plain;
}

[[noreturn]] void differ(const char* what, long long tool, long long plain) {
    std::fprintf(stderr, "decoders differ in %s: tool %lld, plain %lld\n", what, tool, plain);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < prefix_size) {
        return 0;
    }
    const EntryCase entry = read_case(input, size);
    const EntryDecoding tool = decode_with_tool(entry);
    const EntryDecoding plain = decode_plainly(entry);

    if (tool.bad_huffman_code != plain.bad_huffman_code) {
        differ("the Bad Huffman code verdict", tool.bad_huffman_code, plain.bad_huffman_code);
    }
    if (tool.ticks != plain.ticks) {
        differ("progress ticks", tool.ticks, plain.ticks);
    }
    // A refused code ends the run at once: the bytes taken then matter to
    // nobody, and the decoder does not count them.
    if (!tool.bad_huffman_code && tool.bytes_taken != plain.bytes_taken) {
        differ("bytes taken", tool.bytes_taken, plain.bytes_taken);
    }
    if (tool.emitted.size() != plain.emitted.size()) {
        differ("bytes handed on", static_cast<long long>(tool.emitted.size()),
               static_cast<long long>(plain.emitted.size()));
    }
    // One call: a loop here would have its every comparison traced.
    if (!tool.emitted.empty() && std::memcmp(tool.emitted.data(), plain.emitted.data(), tool.emitted.size()) != 0) {
        const auto [tool_byte, plain_byte] =
            std::mismatch(tool.emitted.begin(), tool.emitted.end(), plain.emitted.begin());
        differ("the byte handed on at this offset", tool_byte - tool.emitted.begin(), *plain_byte);
    }
    if (!tool.bad_huffman_code) {
        // The archive stands just after the last byte taken, or at its end.
        if (tool.archive_position != plain.archive_position) {
            differ("archive position", tool.archive_position, plain.archive_position);
        }
    }
    return 0;
}
