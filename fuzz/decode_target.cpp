// Differential fuzz target: one entry's compressed data with its sizes and
// method, decoded by the tool's decoders and by the plain test-side decoder
// (reference_decode_as_product in reference_decoder.h). The bytes handed on,
// the bytes taken from the archive, the progress frames and the "Bad Huffman
// code" verdict must agree exactly.
//
// Input: a 4-byte prefix, then the entry's data.
//   byte 0     bit 0: method 4, else methods 1 to 3 (one decoder)
//              bit 1: compressed size near 2^32 (2^31 and more read as
//                     negative by the tool), less byte 3
//              bit 2: original size negative
//              bits 4-7: how far to shift the original size right, so
//                     that most inputs decode few bytes and run fast
//   bytes 1-2  original size, up to 65,535: two full history windows and
//              part of a third, which is all the window handling needs
//   byte 3     compressed size: the data's length plus byte 3 taken as
//              signed (so the size may stop short of the data or run past
//              the end of the file)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "byte_buffer.h"
#include "decoder_adapter.h"
#include "front/run_state.h"
#include "fuzz_exit.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "reference_decoder.h"
#include "scratch_tree.h"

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
// frames, its verdict, the bytes it took from the compressed size and where
// the archive then stands (after a normal end).
struct EntryDecoding {
    Bytes emitted;
    int ticks = 0;
    bool bad_huffman_code = false;
    std::uint32_t bytes_taken = 0;
    std::int64_t archive_position = -1;
};

struct Files {
    std::string entry;
    std::string output;
};

// The files live in a private directory that becomes the current one, so
// that opening them lists that directory alone, not every one above it.
const Files& scratch_files() {
    static const Files files = [] {
        if (chdir(make_private_directory().c_str()) != 0) std::abort();
        return Files{"entry", "output"};
    }();
    return files;
}

Bytes read_whole(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    std::uint8_t block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    return bytes;
}

// Frames at the start of the transcript; the rest must be empty after a
// normal end, or the fatal message after a refused code.
int count_frames(std::string_view printed, bool fatal) {
    int frames = 0;
    while (printed.size() >= 6 && printed[0] == '(' && printed.substr(2, 4) == ")\b\b\b") {
        ++frames;
        printed.remove_prefix(6);
    }
    if (printed != (fatal ? std::string_view("\nBad Huffman code\n") : std::string_view())) {
        std::fprintf(stderr, "unexpected text after %d frames: %.*s\n", frames,
                     static_cast<int>(printed.size()), printed.data());
        std::abort();
    }
    return frames;
}

EntryDecoding decode_with_tool(const EntryCase& entry) {
    const Files& files = scratch_files();
    overwrite_file(files.entry, entry.data.data(), entry.data.size());
    unlink(files.output.c_str());
    run = RunState{};
    header = HeaderInfo{};
    header.method = entry.method;
    header.file_type = 0;
    header.compressed_size = entry.compressed_size;
    header.original_size = entry.original_size;
    run.archive = host_open(files.entry.c_str(), "rb");
    run.output = host_open(files.output.c_str(), "wb");
    if (run.archive == nullptr || run.output == nullptr) std::abort();
    run.no_output = false;

    EntryDecoding result;
    // The sizes are bounded above; the frames never reach this.
    begin_fuzz_run(1000, 1000);
    try {
        run_entry_decoder(entry.method);
        result.archive_position = host_tell(run.archive);
    } catch (const FuzzExit& exit) {
        if (exit.status != 1) std::abort();
        result.bad_huffman_code = true;
    }
    result.bytes_taken = entry.compressed_size - static_cast<std::uint32_t>(header.compressed_size);
    close_all_files();
    release_held_block();
    end_fuzz_run();
    result.emitted = read_whole(files.output);
    result.ticks = count_frames(fuzz_transcript(), result.bad_huffman_code);
    return result;
}

// What the plain decoder says the tool must do: after a refused code only
// the full history windows are handed on, and the progress frames are one at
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
        differ("progress frames", tool.ticks, plain.ticks);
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
