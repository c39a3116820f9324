// One entry decoded by a worker thread, and what the worker hands back to
// the thread that prints and writes, in order: the progress ticks, the
// decoded bytes when the entry is being extracted, the CRC and the result.
//
// The bytes go back through a ring of a few blocks, so an entry of any size
// streams through bounded memory: the worker waits while the ring is full.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/crc32.h"
#include "archive/header_format.h"
#include "archive/status.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "decode/history_window.h"
#include "host/host.h"

// The blocks of decoded bytes a job may hold before its worker waits, each
// at most one half of the history window (what a decoder hands on at once).
inline constexpr int ring_blocks = 4;
inline constexpr std::size_t ring_block_size = history_size;

// A decoded block as it waits in the ring.
struct DecodedBlock {
    uint32_t ticks_before = 0;  // progress ticks the decoder gave before it
    uint32_t size = 0;
};

class DecodeJob {
public:
    // The entry of header whose data starts at data_start in archive. data
    // holds the data when it was read ahead into memory (in_memory), and may
    // be shorter than the compressed size when the archive ends early.
    // carry_bytes: the decoded bytes are wanted back (extraction).
    DecodeJob(const HeaderInfo& header, const HostStream* archive, int64_t data_start, bool carry_bytes)
        : method_(header.method), entry_{header.compressed_size, header.original_size},
          archive_(archive), data_start_(data_start), carry_bytes_(carry_bytes) {}
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;
    ~DecodeJob() { host_free(ring_); }

    std::vector<unsigned char> data;
    bool in_memory = false;

    // On the worker: decodes the entry with state, reading the archive
    // through file_buffer when the data is not in memory.
    void run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size);

    // Tells the worker to stop as soon as it can; its results are not used.
    void cancel();

    // On the printing thread: what has come back since the last call, in
    // order. Waits until there is something: ticks, then at most one block
    // (block_bytes points into the ring until release_block), or the end
    // (finished). Returns false once the job has finished and everything
    // was taken.
    struct Delivery {
        uint32_t ticks = 0;
        const unsigned char* block_bytes = nullptr;
        uint32_t block_size = 0;
    };
    bool take(Delivery& delivery);
    // The block of the last delivery has been written; its room is free.
    void release_block();

    // After take has returned false.
    Status status() const { return status_; }
    const Crc32& crc() const { return crc_; }
    int64_t next_header_position() const { return data_start_ + static_cast<int64_t>(delivered_); }

private:
    friend class JobSink;

    const int method_;
    const CompressedEntry entry_;
    const HostStream* const archive_;
    const int64_t data_start_;
    const bool carry_bytes_;

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned char* ring_ = nullptr;  // ring_blocks blocks of ring_block_size bytes
    DecodedBlock blocks_[ring_blocks] = {};
    int first_block_ = 0;
    int held_blocks_ = 0;
    uint32_t ticks_after_blocks_ = 0;
    bool finished_ = false;
    Status status_ = Status::ok;
    Crc32 crc_;
    uint64_t delivered_ = 0;  // bytes of the data the decoder took
};
