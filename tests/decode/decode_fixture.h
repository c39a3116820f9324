// Feeding hand-made compressed data to the decoders and watching what they
// do with it: the entry's data comes from a scratch file opened as the
// archive, a decoder's output goes to a scratch output file, and what it
// prints is captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/header_reader.h"
#include "decode/decoder_state.h"
#include "byte_buffer.h"
#include "front/run_state.h"
#include "host/host.h"
#include "scratch.h"
#include "unit_helpers.h"

namespace decode_test {

using ovk_test::Bytes;

// What one call of a decoder did.
struct Decoded {
    Bytes output;                 // every byte handed to emit_bytes, in order
    int ticks = 0;                // frames of the progress indicator printed
    uint32_t compressed_left = 0;  // header.compressed_size afterwards
    int64_t taken = 0;            // archive bytes read
};

class DecodeTest : public unit::GlobalsTest {
public:
    // The record every decoder call of the tests works in; it is used over
    // and over, as the product does.
    static DecoderState& decoder_state() {
        static DecoderState state;
        return state;
    }

protected:
    void TearDown() override {
        close_archive();
        unit::GlobalsTest::TearDown();
    }

    // Makes `file` the archive, standing at its first byte, as an entry whose
    // header says compressed_size.
    void feed(const Bytes& file, uint32_t compressed_size) {
        close_archive();
        const auto path = scratch_ / ("archive" + std::to_string(files_++));
        test_common::write_file(path, file);
        run.archive = host_open(path.c_str(), "rb");
        ASSERT_NE(run.archive, nullptr);
        header.compressed_size = compressed_size;
    }

    // Feeds data as a whole entry of original_size bytes and runs decoder
    // on it.
    Decoded decode(void (*decoder)(DecoderState&), const Bytes& data, uint32_t original_size) {
        feed(data, static_cast<uint32_t>(data.size()));
        return decode_fed(decoder, original_size);
    }

    // Runs decoder on what was fed last, as an entry of original_size bytes.
    Decoded decode_fed(void (*decoder)(DecoderState&), uint32_t original_size) {
        const auto path = scratch_ / ("output" + std::to_string(files_++));
        run.output = host_open(path.c_str(), "wb");
        EXPECT_NE(run.output, nullptr);
        run.no_output = false;
        header.file_type = 0;
        header.original_size = original_size;
        leave_dirty_window_block();

        unit::ConsoleCapture console;
        decoder(decoder_state());
        const std::string printed = console.text();

        Decoded result;
        result.ticks = count_ticks(printed);
        result.compressed_left = header.compressed_size;
        result.taken = host_tell(run.archive);
        EXPECT_EQ(host_close(run.output), 0);
        run.output = nullptr;
        result.output = test_common::read_file(path);
        return result;
    }

    // The frames of the progress indicator in what a decoder printed, which
    // must be nothing else.
    static int count_ticks(const std::string& printed) {
        const std::string frames = "|/-\\";
        int ticks = 0;
        for (std::size_t i = 0; i < printed.size(); i += 6, ++ticks) {
            const bool frame = printed.compare(i, 1, "(") == 0 && i + 1 < printed.size() &&
                               frames.find(printed[i + 1]) != std::string::npos &&
                               printed.compare(i + 2, 4, ")\b\b\b") == 0;
            EXPECT_TRUE(frame) << "printed: " << printed;
            if (!frame) {
                break;
            }
        }
        return ticks;
    }

    // Frees a block of the window buffer's size full of 0xEE just before
    // the decoder takes its window, which the heap then mostly hands out
    // again: so the tests see what a decoder does with memory it has not
    // written.
    static void leave_dirty_window_block() {
        void* block = host_alloc(window_buffer_size + copy_overrun);
        std::memset(block, 0xEE, window_buffer_size + copy_overrun);
        host_free(block);
    }

    void close_archive() {
        if (run.archive != nullptr) {
            host_close(run.archive);
            run.archive = nullptr;
        }
    }

    test_common::ScratchDir scratch_;
    int files_ = 0;
};

// n copies of byte.
inline Bytes repeated(std::size_t n, uint8_t byte) { return Bytes(n, byte); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The bytes first, first + 1, ..., first + n - 1.
inline Bytes counting(std::size_t n, uint8_t first = 0) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

}  // namespace decode_test
