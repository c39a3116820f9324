#include "entries/decode_job.h"

#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/entry_decoding.h"

// The decoder's sink for one entry of a job, on the worker: folds the CRC
// here, and hands the ticks and, when wanted, the bytes to the job's ring.
class JobSink final : public BlockSink {
public:
    JobSink(DecodeJob& job, int entry) : job_(job), entry_(job.entries_[static_cast<std::size_t>(entry)]), index_(entry) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        crc_.feed(buffer, count);
        if (!job_.carry_bytes_) {
            return job_.cancelled_.load(std::memory_order_relaxed) ? Status::cancelled : Status::ok;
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
    bool stopped() const { return job_.cancelled_.load(std::memory_order_relaxed) || entry_.skipped; }

    DecodeJob& job_;
    DecodeJob::Entry& entry_;
    const int index_;
    Crc32 crc_;
};

void DecodeJob::add_entry(const HeaderInfo& header, int64_t data_start, const unsigned char* data,
                          std::size_t data_size) {
    Entry entry;
    entry.method = header.method;
    entry.sizes = {header.compressed_size, header.original_size};
    entry.data_start = data_start;
    entry.in_memory = data != nullptr;
    entry.data_offset = data_.size();
    entry.data_size = data_size;
    if (data != nullptr) {
        data_.insert(data_.end(), data, data + data_size);
    }
    entries_.push_back(entry);
    decoded_size_ += header.original_size;
}

void DecodeJob::run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        bool wanted = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            wanted = !cancelled_.load(std::memory_order_relaxed) && !entry.skipped;
        }
        Status status = Status::cancelled;
        uint64_t delivered = 0;
        Crc32 crc;
        if (wanted) {
            JobSink sink(*this, static_cast<int>(i));
            status = decode_entry(static_cast<int>(i), state, file_buffer, file_buffer_size, sink, delivered);
            crc = sink.crc();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        entry.status = status;
        entry.delivered = delivered;
        entry.crc = crc;
        entry.ended = true;
        notify_printer(i + 1 == entries_.size());
    }
}

Status DecodeJob::decode_entry(int entry, DecoderState& state, unsigned char* file_buffer,
                               std::size_t file_buffer_size, BlockSink& sink, uint64_t& delivered) const {
    const Entry& e = entries_[static_cast<std::size_t>(entry)];
    ByteSource source = e.in_memory ? ByteSource::over_memory(data_.data() + e.data_offset, e.data_size, e.data_start)
                                    : ByteSource::over_file(archive_, e.data_start, file_buffer, file_buffer_size);
    delivered = 0;
    return decode_entry_data(state, source, e.method, e.sizes, sink, delivered);
}

void DecodeJob::notify_printer(bool always) {
    if (always || single_large_entry() || ring_.half_full()) {
        changed_.notify_all();
    }
}

void DecodeJob::cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
}

void DecodeJob::skip(int entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[static_cast<std::size_t>(entry)].skipped = true;
    changed_.notify_all();
}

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
        changed_.wait(lock);
    }
}

void DecodeJob::release_piece() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ring_.release();
}
