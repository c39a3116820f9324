/*
 * Decodes a batch of entries in order on one thread while another takes the results. run sends
 * each entry through decode_entry into a JobSink, which writes the bytes to a file, puts them in
 * the ring or only sums them; take empties the ring from the other side. One mutex guards the
 * ring, the ticks and the entry states, and one condition, changed_, wakes both sides. Add all
 * entries before run starts, since it keeps references into entries_ and reads data_ without the
 * mutex.
 */
#include "entries/decode_job.h"

#include <cstring>

#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/entry_decoding.h"
#include "entries/output_sink.h"
#include "entries/test_extract.h"

// The decoder's sink for one entry of a job: folds the CRC here, hands the
// ticks to the job, and the bytes to the entry's file (file), or when
// carried to the job's ring.
class JobSink final : public BlockSink {
public:
    JobSink(DecodeJob& job, int entry, bool carry_bytes, EntryFileWriter* file)
        : job_(job), entry_(job.entries_[static_cast<std::size_t>(entry)]), index_(entry),
          carry_bytes_(carry_bytes), file_(file) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        crc_.feed(buffer, count);
        // Polled without the mutex, so that a file or a bare test, which takes no lock in this
        // method, also stops at its next block.
        if (job_.cancelled_.load(std::memory_order_relaxed)) {
            return Status::cancelled;
        }
        if (file_ != nullptr) {
            return file_->write(buffer, count);
        }
        if (!carry_bytes_) {
            return Status::ok;
        }
        std::unique_lock<std::mutex> lock(job_.mutex_);
        const Status put = job_.ring_.put(lock, index_, entry_.ticks, buffer, count, [this] { return stopped(); });
        if (put == Status::ok) {
            job_.notify_printer(false);
        }
        return put;
    }

    void tick_progress() override {
        const std::lock_guard<std::mutex> lock(job_.mutex_);
        ++entry_.ticks;
        job_.notify_printer(false);
    }

    const Crc32& crc() const { return crc_; }

private:
    // Under the job's mutex.
    bool stopped() const { return job_.stopped(entry_); }

    DecodeJob& job_;
    DecodeJob::Entry& entry_;
    const int index_;
    const bool carry_bytes_;
    EntryFileWriter* const file_;
    Crc32 crc_;
};

void DecodeJob::add_entry(const HeaderInfo& header, int64_t data_start, const unsigned char* data,
                          std::size_t data_size) {
    // Null data marks an entry that decode_entry reads from the archive; a non-null pointer with
    // size 0 is an entry held in memory that has no bytes.
    if (data != nullptr && data_size > 0) {
        std::memcpy(room_for(data_size), data, data_size);
    }
    add_entry_held(header, data_start, data != nullptr, data_size);
}

void DecodeJob::add_entry_read_from(const HeaderInfo& header, int64_t data_start, HostStream* stream) {
    // A short read is not reported here: data_size becomes what was got while the header's sizes
    // stay, so the shortfall is left for the decoding to meet.
    const std::size_t got = host_read(room_for(header.compressed_size), 1, header.compressed_size, stream);
    add_entry_held(header, data_start, true, got);
}

// Returns the free space behind the held data without claiming it; add_entry_held moves data_held_
// on. Growing moves the buffer, which is why entries keep offsets and not pointers.
unsigned char* DecodeJob::room_for(std::size_t size) {
    if (data_room_ - data_held_ < size) {
        std::size_t room = data_room_ * 2 > min_data_room ? data_room_ * 2 : min_data_room;
        // Doubling may not be enough: with 8 MiB of room, 7 held and 10 asked for, 16 would leave
        // 9, so the room becomes 17 (given a min_data_room below 16).
        room = room - data_held_ >= size ? room : data_held_ + size;
        // Left uninitialised, as only the bytes copied in are ever read (the
        // web build's C++ library has no make_unique_for_overwrite).
        std::unique_ptr<unsigned char[]> grown(new unsigned char[room]);
        // Before the first growth data_ is null, which memcpy must not be given even for zero
        // bytes.
        if (data_held_ > 0) {
            std::memcpy(grown.get(), data_.get(), data_held_);
        }
        data_ = std::move(grown);
        data_room_ = room;
    }
    return data_.get() + data_held_;
}

void DecodeJob::add_entry_held(const HeaderInfo& header, int64_t data_start, bool in_memory, std::size_t data_size) {
    Entry entry;
    entry.method = header.method;
    entry.sizes = {header.compressed_size, header.original_size};
    entry.data_start = data_start;
    entry.time_stamp = header.time_stamp;
    entry.file_mode = header.file_mode;
    entry.host_os = header.host_os;
    entry.file_form = entry_file_form(header);
    entry.in_memory = in_memory;
    entry.data_offset = data_held_;
    entry.data_size = data_size;
    if (in_memory) {
        data_held_ += data_size;
    }
    entries_.push_back(entry);
    decoded_size_ += header.original_size;
}

// Files are written here only on a worker; elsewhere the bytes of a Carry::files job go through
// the ring. An entry that is not wanted is still marked ended, so that take does not wait for it
// in vain.
void DecodeJob::run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size, bool on_worker) {
    const bool files = on_worker && carry_ == Carry::files;
    files_on_worker_.store(files, std::memory_order_release);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        bool wanted = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (files && entry.file_state == FileState::awaited && !stopped(entry)) {
                // The printing thread makes the files in order: it must know
                // that this one is awaited.
                changed_.notify_all();
                changed_.wait(lock, [&] { return stopped(entry) || entry.file_state == FileState::given; });
            }
            // Tested again, as the wait also ends on a stop. Test and change to writing share one
            // lock: take_back_file either finds writing and waits, or has set its stop first and
            // the file is not begun.
            wanted = !stopped(entry);
            if (wanted && files) {
                entry.file_state = FileState::writing;
            }
        }
        Status status = Status::cancelled;
        uint64_t delivered = 0;
        Crc32 crc;
        if (wanted && files) {
            status = write_file_of(i, state, file_buffer, file_buffer_size, crc, delivered);
        } else if (wanted) {
            JobSink sink(*this, static_cast<int>(i), carry_ != Carry::nothing, nullptr);
            status = decode_entry(static_cast<int>(i), state, file_buffer, file_buffer_size, sink, delivered);
            crc = sink.crc();
        }
        // Saved before the mutex is taken, which might change it; errno belongs to this thread, so
        // the other one can learn it only through the entry.
        const int error = errno;
        const std::lock_guard<std::mutex> lock(mutex_);
        entry.status = status;
        entry.delivered = delivered;
        entry.crc = crc;
        entry.error_number = error;
        entry.ended = true;
        if (entry.file_state == FileState::writing) {
            // Stopped while writing, the file stays open for the printing
            // thread to take back; otherwise it was closed here.
            entry.file_state = status == Status::cancelled ? FileState::returned : FileState::closed;
            if (status != Status::ok && status != Status::cancelled) {
                // The run ends at this entry: no file after it is written.
                cancelled_.store(true, std::memory_order_relaxed);
            }
        }
        // The last entry notifies in any case, so a waiter that got no earlier signal is woken at
        // the latest here. take_back_file relies on this after cancelling.
        notify_printer(i + 1 == entries_.size());
    }
    // No one decodes the job again: the data read ahead goes now, not when
    // the last entry's turn has come.
    data_.reset();
}

Status DecodeJob::write_file_of(std::size_t i, DecoderState& state, unsigned char* file_buffer,
                                std::size_t file_buffer_size, Crc32& crc, uint64_t& delivered) {
    Entry& entry = entries_[i];
    HostStream* const file = entry.file;
    // Read while the file is open, because take_back_file hands out the id once the file is
    // closed.
    host_file_id(file, entry.file_id);
    EntryFileWriter writer(file, entry.file_form);
    JobSink sink(*this, static_cast<int>(i), false, &writer);
    Status status = decode_entry(static_cast<int>(i), state, file_buffer, file_buffer_size, sink, delivered);
    crc = sink.crc();
    // A failure to finish the file replaces ok as the entry's status, and run then cancels the
    // rest of the job.
    if (status == Status::ok) {
        status = finish_entry_file(file, entry.time_stamp, entry.file_mode, entry.host_os, entry.directory,
                                   entry.file_name.c_str());
    } else if (status != Status::cancelled) {
        // The file keeps the bytes written so far, as at any end of the run;
        // one that received none goes.
        host_close_abandoned_at(file, entry.directory, entry.file_name.c_str());
    }
    return status;
}

void DecodeJob::give_file(int entry, HostStream* file, int directory, const std::string& file_name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = entries_[static_cast<std::size_t>(entry)];
    e.file = file;
    e.directory = directory;
    e.file_name = file_name;
    e.file_state = FileState::given;
    changed_.notify_all();
}

// Cancels the whole job, since write_block polls only cancelled_ on its way to a file, then waits
// until the worker is no longer writing. True leaves the file to the caller; false means it was
// already closed, and id tells which it was.
bool DecodeJob::take_back_file(int entry, HostFileId& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    Entry& e = entries_[static_cast<std::size_t>(entry)];
    e.skipped = true;
    changed_.wait(lock, [&] { return e.file_state != FileState::writing; });
    if (e.file_state == FileState::closed) {
        id = e.file_id;
        return false;
    }
    return true;
}

Status DecodeJob::decode_entry(int entry, DecoderState& state, unsigned char* file_buffer,
                               std::size_t file_buffer_size, BlockSink& sink, uint64_t& delivered) const {
    const Entry& e = entries_[static_cast<std::size_t>(entry)];
    // Both kinds of source get data_start, because begin_stored_copy sizes its first block by the
    // archive position.
    ByteSource source = e.in_memory ? ByteSource::over_memory(data_.get() + e.data_offset, e.data_size, e.data_start)
                                    : ByteSource::over_file(archive_, e.data_start, file_buffer, file_buffer_size);
    delivered = 0;
    return decode_entry_data(state, source, e.method, e.sizes, sink, delivered);
}

// Call with the mutex held. Signals are kept few: unless the job is a single large entry, the
// other thread sleeps on until the ring is half full or always is set.
void DecodeJob::notify_printer(bool always) {
    if (always || single_large_entry() || ring_.half_full()) {
        changed_.notify_all();
    }
}

void DecodeJob::cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex although atomic: otherwise a thread that has just tested its condition
    // but is not yet asleep would miss the signal.
    cancelled_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
}

void DecodeJob::skip(int entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[static_cast<std::size_t>(entry)].skipped = true;
    changed_.notify_all();
}

// Gives the entry's pieces first, then ticks left without a piece. With 2 such ticks on an ended
// entry, one call returns true with ticks 2 and the next returns false, which means ended with
// nothing left.
bool DecodeJob::take(int entry, Delivery& delivery) {
    Entry& wanted = entries_[static_cast<std::size_t>(entry)];
    std::unique_lock<std::mutex> lock(mutex_);
    delivery = Delivery{};
    for (;;) {
        // Pieces of entries passed over before this one are dropped.
        ring_.drop_before(entry);
        if (ring_.take(entry, delivery)) {
            return true;
        }
        if (wanted.ended || wanted.ticks > 0) {
            delivery.ticks = wanted.ticks;
            wanted.ticks = 0;
            // Ticks after the entry's last piece; none once it has ended.
            return delivery.ticks > 0;
        }
        // Needs no condition of its own: after any wake-up, even one meant for another waiter, the
        // loop looks at everything again.
        changed_.wait(lock);
    }
}

void DecodeJob::release_piece() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ring_.release();
}
