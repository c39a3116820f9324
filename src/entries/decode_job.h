// Entries decoded by a worker thread, and what the worker hands back to the
// thread that prints and writes, in entry order: the progress ticks, the
// decoded bytes when the entries are being extracted, each entry's CRC and
// result.
//
// A job is a run of small entries read ahead into memory together, so that
// the threads meet once per run rather than once per entry, or one large
// entry that its worker reads from the archive file itself. The bytes go
// back through a ring of bounded size (DecodedRing), so an entry of any size
// streams.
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
#include "decode/block_sink.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "entries/entry_reading.h"
#include "entries/decoded_ring.h"
#include "host/host.h"

class DecodeJob {
public:
    // archive: the stream the entries' data lies in; carry_bytes: the
    // decoded bytes are wanted back (extraction).
    DecodeJob(const HostStream* archive, bool carry_bytes) : archive_(archive), carry_bytes_(carry_bytes) {}
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;

    // Before the job is handed to a worker: adds the entry of header whose
    // data starts at data_start, with the data itself when it was read ahead
    // into memory (shorter than the compressed size when the archive ends
    // early; nullptr for an entry its worker reads from the archive).
    void add_entry(const HeaderInfo& header, int64_t data_start, const unsigned char* data,
                   std::size_t data_size);
    int entry_count() const { return static_cast<int>(entries_.size()); }
    std::size_t data_size() const { return data_.size(); }
    // Whether a thread that also writes the bytes out may decode the job
    // itself, ahead of its turn: only when every decoded byte fits the ring
    // at once, so that it never waits for room that it alone would make.
    bool decodable_without_waiting() const { return !carry_bytes_ || decoded_size_ <= ring_size; }
    // Every entry has ended.
    bool ended() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !entries_.empty() && entries_.back().ended;
    }

    // Whoever claims the job first decodes it: a worker, or the printing
    // thread when no worker has started it by the time it is needed.
    bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

    // On the worker that claimed it: decodes the entries in order with
    // state, reading the archive through file_buffer for an entry not in
    // memory, and hands the results back.
    void run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size);

    // One entry decoded by whoever calls it, every byte going to sink;
    // delivered receives the bytes of its data taken.
    Status decode_entry(int entry, DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size,
                        BlockSink& sink, uint64_t& delivered) const;
    int64_t data_start(int entry) const { return entries_[static_cast<std::size_t>(entry)].data_start; }

    // Tells the worker to stop as soon as it can; no result is used.
    void cancel();
    // Entry `entry` is not wanted: its worker stops it or passes it over.
    void skip(int entry);

    // On the printing thread, entry by entry in order: what entry has
    // handed back since the last call. Waits until there is something:
    // ticks and at most one piece of bytes (valid until release_piece).
    // Returns false once the entry has ended and everything was taken.
    using Delivery = DecodedRing::Delivery;
    bool take(int entry, Delivery& delivery);
    // The piece of the last delivery has been written; its room is free.
    void release_piece();

    // Once take has returned false for the entry.
    Status status(int entry) const { return entries_[static_cast<std::size_t>(entry)].status; }
    const Crc32& crc(int entry) const { return entries_[static_cast<std::size_t>(entry)].crc; }
    // Where the archive stands after the entry, as after decoding it here.
    int64_t next_header_position(int entry) const {
        const Entry& e = entries_[static_cast<std::size_t>(entry)];
        return header_after(e.data_start, e.delivered);
    }

private:
    friend class JobSink;

    struct Entry {
        int method = 0;
        CompressedEntry sizes;
        int64_t data_start = 0;
        bool in_memory = false;
        std::size_t data_offset = 0;  // in data_
        std::size_t data_size = 0;
        // Under the mutex:
        bool skipped = false;
        bool ended = false;
        uint32_t ticks = 0;  // given since the entry's last piece
        Status status = Status::ok;
        Crc32 crc;
        uint64_t delivered = 0;  // bytes of the data the decoder took
    };
    // Under the mutex: wakes the printing thread when it has reason to look.
    void notify_printer(bool always);
    bool single_large_entry() const { return entries_.size() == 1 && !entries_[0].in_memory; }

    const HostStream* const archive_;
    const bool carry_bytes_;
    std::vector<Entry> entries_;
    std::vector<unsigned char> data_;
    uint64_t decoded_size_ = 0;  // the entries' original sizes

    std::atomic<bool> claimed_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    DecodedRing ring_{changed_};  // under the mutex
};
