#include "entries/decode_job.h"

#include <cstring>

#include "decode/block_sink.h"
#include "decode/byte_source.h"

// The decoder's sink on the worker: folds the CRC here, and hands ticks and,
// when wanted, the bytes to the job's ring.
class JobSink final : public BlockSink {
public:
    explicit JobSink(DecodeJob& job) : job_(job) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        crc_.feed(buffer, count);
        if (job_.cancelled_.load(std::memory_order_relaxed)) {
            return Status::cancelled;
        }
        if (!job_.carry_bytes_) {
            return Status::ok;
        }
        while (count > 0) {
            const std::size_t block = count < ring_block_size ? count : ring_block_size;
            if (const Status put = put_block(buffer, block); put != Status::ok) {
                return put;
            }
            buffer += block;
            count -= block;
        }
        return Status::ok;
    }

    void tick_progress() override {
        const std::lock_guard<std::mutex> lock(job_.mutex_);
        ++job_.ticks_after_blocks_;
        job_.changed_.notify_all();
    }

    const Crc32& crc() const { return crc_; }

private:
    Status put_block(const unsigned char* buffer, std::size_t count) {
        std::unique_lock<std::mutex> lock(job_.mutex_);
        if (job_.ring_ == nullptr) {
            job_.ring_ = static_cast<unsigned char*>(host_alloc(ring_blocks * ring_block_size));
            if (job_.ring_ == nullptr) {
                return Status::out_of_memory;
            }
        }
        job_.changed_.wait(lock, [&] {
            return job_.held_blocks_ < ring_blocks || job_.cancelled_.load(std::memory_order_relaxed);
        });
        if (job_.cancelled_.load(std::memory_order_relaxed)) {
            return Status::cancelled;
        }
        const int slot = (job_.first_block_ + job_.held_blocks_) % ring_blocks;
        std::memcpy(job_.ring_ + static_cast<std::size_t>(slot) * ring_block_size, buffer, count);
        job_.blocks_[slot] = {job_.ticks_after_blocks_, static_cast<uint32_t>(count)};
        job_.ticks_after_blocks_ = 0;
        ++job_.held_blocks_;
        job_.changed_.notify_all();
        return Status::ok;
    }

    DecodeJob& job_;
    Crc32 crc_;
};

void DecodeJob::run(DecoderState& state, unsigned char* file_buffer, std::size_t file_buffer_size) {
    Status status = Status::cancelled;
    uint64_t delivered = 0;
    Crc32 crc;
    if (!cancelled_.load(std::memory_order_relaxed)) {
        ByteSource source = in_memory ? ByteSource::over_memory(data.data(), data.size())
                                      : ByteSource::over_file(archive_, data_start_, file_buffer, file_buffer_size);
        JobSink sink(*this);
        uint32_t compressed_left = 0;
        status = method_ == 4 ? expand_method_4(state, source, entry_, sink, compressed_left)
                              : expand_methods_1_to_3(state, source, entry_, sink, compressed_left);
        delivered = source.delivered();
        crc = sink.crc();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    delivered_ = delivered;
    crc_ = crc;
    finished_ = true;
    changed_.notify_all();
}

void DecodeJob::cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
}

bool DecodeJob::take(Delivery& delivery) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_blocks_ > 0 || ticks_after_blocks_ > 0 || finished_; });
    delivery = Delivery{};
    if (held_blocks_ > 0) {
        const DecodedBlock& block = blocks_[first_block_];
        delivery.ticks = block.ticks_before;
        delivery.block_bytes = ring_ + static_cast<std::size_t>(first_block_) * ring_block_size;
        delivery.block_size = block.size;
        return true;
    }
    if (ticks_after_blocks_ > 0) {
        delivery.ticks = ticks_after_blocks_;
        ticks_after_blocks_ = 0;
        return true;
    }
    return false;
}

void DecodeJob::release_block() {
    const std::lock_guard<std::mutex> lock(mutex_);
    blocks_[first_block_] = DecodedBlock{};
    first_block_ = (first_block_ + 1) % ring_blocks;
    --held_blocks_;
    changed_.notify_all();
}
