// Worker threads that decode entries handed to them, each with its own
// decoder state, in the order the jobs come; a job another thread has
// claimed is passed over.
#pragma once

#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decode/byte_source.h"
#include "entries/decode_job.h"

// A worker reads the data of an entry not read ahead into memory from the
// archive file in pieces of this size.
inline constexpr std::size_t file_buffer_size = 16384;
static_assert(file_buffer_size >= max_held_bytes, "a file source holds a stored block in its buffer");

class DecoderPool {
public:
    // Up to `workers` threads, started with the second job, or with the
    // first when start_at_once: a run with one job only, which the caller
    // then decodes itself, starts none. Fewer run when the system refuses
    // more.
    DecoderPool(int workers, bool start_at_once);
    // Cancels what is queued and what runs, and waits for every thread to
    // end.
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // The workers the pool was given, started or not yet.
    int threads() const { return static_cast<int>(running_.size()); }
    void submit(std::shared_ptr<DecodeJob> job);
    // Takes a job that another thread has claimed out of the queue, so that
    // it is not kept waiting there.
    void withdraw(const DecodeJob* job);
    // The job queued last that no worker has started and that `fits`,
    // claimed for the caller and out of the queue; nullptr when there is
    // none.
    template <typename Fits>
    std::shared_ptr<DecodeJob> claim_queued(Fits fits) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto queued = queue_.rbegin(); queued != queue_.rend(); ++queued) {
            if (fits(**queued) && (*queued)->claim()) {
                std::shared_ptr<DecodeJob> job = std::move(*queued);
                queue_.erase(std::next(queued).base());
                return job;
            }
        }
        return nullptr;
    }

private:
    void start_threads();
    void work(std::size_t worker);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<DecodeJob>> queue_;
    std::vector<std::shared_ptr<DecodeJob>> running_;  // by worker
    bool stopping_ = false;
    const int threads_start_with_job_;
    int submitted_ = 0;
    std::vector<std::thread> threads_;
};
