// Feeding hand-made compressed data to the decoders and watching what they
// do with it: the entry's data comes from a block of memory (or, where the
// archive stream's own path matters, from a scratch file read through a host
// stream), and a decoder's output goes to a sink that records every block
// and every progress tick.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/status.h"
#include "byte_buffer.h"
#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "host/host.h"
#include "scratch.h"
#include "status_names.h"

namespace decode_test {

using ovk_test::Bytes;

// The ways the archive's bytes reach a decoder: a block of memory, the
// archive stream's buffer, and the archive file read by position.
enum class SourceKind { memory, stream, file };

inline constexpr SourceKind every_source_kind[] = {SourceKind::memory, SourceKind::stream, SourceKind::file};

inline std::string source_kind_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::memory: return "memory";
        case SourceKind::stream: return "stream";
        case SourceKind::file: return "file";
    }
    return "?";
}

// The archive's bytes from some place on, as a decoder takes them: `file`
// is what the archive holds, and the entry begins entry_start bytes into it.
// Over a stream the bytes before the entry are read through the stream
// first, so that its buffer stands where the product's would. A file is
// read through a buffer of the least size a file source may have, so that
// the data runs across many refills.
class EntryInput {
public:
    EntryInput(SourceKind kind, const Bytes& file, std::size_t entry_start = 0)
        : file_(file), entry_start_(entry_start) {
        if (kind == SourceKind::memory) {
            source_ = ByteSource::over_memory(file_.data() + entry_start, file_.size() - entry_start,
                                              static_cast<int64_t>(entry_start));
            return;
        }
        scratch_.emplace();
        const auto path = *scratch_ / "archive";
        test_common::write_file(path, file_);
        stream_ = host_open(path.c_str(), OpenMode::read);
        if (stream_ == nullptr) {
            throw std::runtime_error("cannot open " + path.string());
        }
        if (kind == SourceKind::file) {
            file_buffer_.resize(max_held_bytes);
            source_ = ByteSource::over_file(stream_, static_cast<int64_t>(entry_start), file_buffer_.data(),
                                            file_buffer_.size());
            return;
        }
        Bytes before(entry_start);
        EXPECT_EQ(host_read(before.data(), 1, entry_start, stream_), entry_start);
        stream_source_ = true;
        source_ = ByteSource::over_stream(stream_);
    }
    ~EntryInput() {
        if (stream_ != nullptr) {
            host_close(stream_);
        }
    }
    EntryInput(const EntryInput&) = delete;
    EntryInput& operator=(const EntryInput&) = delete;

    ByteSource& source() { return source_; }

    // The bytes delivered since the entry's first byte: where the next
    // header would be read.
    int64_t taken() const {
        if (stream_source_) {
            return host_tell(stream_) - static_cast<int64_t>(entry_start_);
        }
        return static_cast<int64_t>(source_.delivered());
    }

private:
    Bytes file_;
    std::size_t entry_start_;
    std::optional<test_common::ScratchDir> scratch_;
    HostStream* stream_ = nullptr;
    bool stream_source_ = false;
    Bytes file_buffer_;
    ByteSource source_ = ByteSource::over_memory(nullptr, 0, 0);
};

// A sink that keeps every byte handed to it and a log of the calls: 't' a
// progress tick, 'w' a block taken, 'f' the block it refuses with
// write_error (the write numbered failing_write, from 0; none when -1).
class RecordingSink final : public BlockSink {
public:
    explicit RecordingSink(int failing_write = -1) : failing_write_(failing_write) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        if (writes_++ == failing_write_) {
            log += 'f';
            return Status::write_error;
        }
        log += 'w';
        output.insert(output.end(), buffer, buffer + count);
        block_sizes.push_back(count);
        return Status::ok;
    }
    void tick_progress() override { log += 't'; }

    int ticks() const { return static_cast<int>(std::count(log.begin(), log.end(), 't')); }

    Bytes output;
    std::string log;
    std::vector<std::size_t> block_sizes;  // of the blocks taken

private:
    int failing_write_;
    int writes_ = 0;
};

using Decoder = Status (*)(DecoderState&, ByteSource&, const CompressedEntry&, BlockSink&,
                           uint32_t&);

// What one call of a decoder did. compressed_left and taken are what the
// decoder leaves on success; after a failure they are not looked at.
struct Decoded {
    Status status = Status::ok;
    Bytes output;       // every byte the sink took, in order
    int ticks = 0;      // progress ticks
    std::string log;    // the sink's calls, as RecordingSink writes them
    uint32_t compressed_left = 0;
    int64_t taken = 0;  // bytes of the entry's data the source delivered
};

class DecodeTest : public ::testing::Test {
protected:
    // The record every decoder call of a test works in; it is used over and
    // over, so that no decoder may rely on one fresh from its constructor.
    DecoderState state;

    // Runs decoder on data as a whole entry of original_size bytes, over
    // memory.
    Decoded decode(Decoder decoder, const Bytes& data, uint64_t original_size) {
        EntryInput input(SourceKind::memory, data);
        RecordingSink sink;
        return decode_entry(decoder, input, static_cast<uint32_t>(data.size()), original_size,
                            sink);
    }

    // Runs decoder on the entry input stands at, of compressed_size bytes
    // and original_size decoded, into sink.
    Decoded decode_entry(Decoder decoder, EntryInput& input, uint32_t compressed_size,
                         uint64_t original_size, RecordingSink& sink) {
        leave_dirty_window_block();
        Decoded result;
        const CompressedEntry entry{compressed_size, original_size};
        result.status = decoder(state, input.source(), entry, sink, result.compressed_left);
        result.output = sink.output;
        result.ticks = sink.ticks();
        result.log = sink.log;
        result.taken = input.taken();
        return result;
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

// The first n bytes of bytes.
inline Bytes first_bytes(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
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
