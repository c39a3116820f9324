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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/header_format.h"
#include "archive/status.h"
#include "decode/block_sink.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"
#include "entries/entry_reading.h"
#include "entries/decoded_ring.h"
#include "entries/output_sink.h"
#include "host/host.h"

// What becomes of the decoded bytes: nothing (a test); handed back
// (extraction); or, for extraction whose files are made ahead, written to
// the entry's file by the worker that decodes it, and handed back only when
// the printing thread decodes the job itself.
enum class Carry : uint8_t { nothing, bytes, files };

class DecodeJob {
public:
    // archive: the stream the entries' data lies in.
    DecodeJob(const HostStream* archive, Carry carry) : archive_(archive), carry_(carry) {}
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;

    // Before the job is handed to a worker: adds the entry of header whose
    // data starts at data_start, with the data itself when it was read ahead
    // into memory (shorter than the compressed size when the archive ends
    // early; nullptr for an entry its worker reads from the archive).
    void add_entry(const HeaderInfo& header, int64_t data_start, const unsigned char* data,
                   std::size_t data_size);
    // As add_entry, the data read from stream, which stands at it, straight
    // into the job's memory (fewer bytes when the archive ends early).
    void add_entry_read_from(const HeaderInfo& header, int64_t data_start, HostStream* stream);
    int entry_count() const { return static_cast<int>(entries_.size()); }
    // One entry that its worker reads from the archive file itself.
    bool single_large_entry() const { return entries_.size() == 1 && !entries_[0].in_memory; }
    std::size_t data_size() const { return data_held_; }
    // Whether a thread that also writes the bytes out may decode the job
    // itself, ahead of its turn: only when every decoded byte fits the ring
    // at once, so that it never waits for room that it alone would make.
    bool decodable_without_waiting() const { return carry_ == Carry::nothing || decoded_size_ <= ring_size; }
    // Every entry has ended.
    bool ended() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return !entries_.empty() && entries_.back().ended;
    }

    // Whoever claims the job first decodes it: a worker, or the printing
    // thread when no worker has started it by the time it is needed.
    bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

    // On the thread that claimed it: decodes the entries in order with
    // state, reading the archive through file_buffer for an entry not in
    // memory, and hands the results back. on_worker: a worker, which writes
    // the files of Carry::files itself, each once it has been given.
    void run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size, bool on_worker);

    // Carry::files, on the printing thread: the file made for entry, in
    // directory as file_name, for the worker that decodes it to write, date
    // and close. An entry that gets no file is skipped.
    void give_file(int entry, HostStream* file, int directory, const std::string& file_name);
    // The entry's file is not wanted after all: stops the job, and waits
    // until no worker writes the file. True when the file is still open (the
    // caller closes it); false when its worker closed it, id then telling
    // which file that was.
    bool take_back_file(int entry, HostFileId& id);
    // A worker wrote the files (known once an entry has ended).
    bool files_on_worker() const { return files_on_worker_.load(std::memory_order_acquire); }
    // The errno a worker's failure of the entry left.
    int error_number(int entry) const { return entries_[static_cast<std::size_t>(entry)].error_number; }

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

    // Where an entry's file stands, for Carry::files.
    enum class FileState : uint8_t { awaited, given, writing, closed, returned };

    struct Entry {
        int method = 0;
        CompressedEntry sizes;
        int64_t data_start = 0;
        // What the file's writer and its last steps need of the header.
        uint32_t time_stamp = 0;
        uint16_t file_mode = 0;
        uint8_t host_os = 0;
        EntryFileForm file_form{};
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
        FileState file_state = FileState::awaited;
        HostStream* file = nullptr;
        int directory = -1;
        std::string file_name;
        HostFileId file_id;
        int error_number = 0;
    };
    // Decodes entry i, its file given, on a worker: writes the file, dates
    // and closes it. A failure stops the rest of the job.
    Status write_file_of(std::size_t i, DecoderState& state, unsigned char* file_buffer,
                         std::size_t file_buffer_size, Crc32& crc, uint64_t& delivered);
    // Under the mutex.
    bool stopped(const Entry& entry) const { return cancelled_.load(std::memory_order_relaxed) || entry.skipped; }
    unsigned char* room_for(std::size_t size);
    void add_entry_held(const HeaderInfo& header, int64_t data_start, bool in_memory, std::size_t data_size);
    // Under the mutex: wakes the printing thread when it has reason to look.
    void notify_printer(bool always);

    const HostStream* const archive_;
    const Carry carry_;
    std::vector<Entry> entries_;
    // The data read ahead, of every entry in memory: data_held_ bytes of
    // data_room_, taken without clearing them, as they are read over.
    static constexpr std::size_t min_data_room = 16384;
    std::unique_ptr<unsigned char[]> data_;
    std::size_t data_held_ = 0;
    std::size_t data_room_ = 0;
    uint64_t decoded_size_ = 0;  // the entries' original sizes

    std::atomic<bool> claimed_{false};
    std::atomic<bool> files_on_worker_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    DecodedRing ring_{changed_};  // under the mutex
};
