/*
 * Runs a fixed set of threads over one queue of jobs. A submitted job waits in queue_, moves to
 * its worker's slot in running_, and is decoded there if the worker wins the claim. One mutex
 * guards the queue, the slots and stopping_, and is not held while a job is decoded.
 */
#include "entries/decoder_pool.h"

#include <system_error>

DecoderPool::DecoderPool(int workers, bool start_at_once) : threads_start_with_job_(start_at_once ? 1 : 2) {
    running_.resize(static_cast<std::size_t>(workers));
}

void DecoderPool::start_threads() {
    threads_.reserve(running_.size());
    for (std::size_t i = 0; i < running_.size(); ++i) {
        try {
            threads_.emplace_back([this, i] { work(i); });
        } catch (const std::system_error&) {
            // Even with no thread running, a queued job can still be claimed through claim_queued.
            break;  // the threads that run are enough
        }
    }
}

DecoderPool::~DecoderPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const std::shared_ptr<DecodeJob>& job : queue_) {
            job->cancel();
        }
        queue_.clear();
        for (const std::shared_ptr<DecodeJob>& job : running_) {
            if (job != nullptr) {
                job->cancel();
            }
        }
        queued_.notify_all();
    }
    // Joined with the mutex released, since a worker must lock it once more to see stopping_ and
    // return.
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void DecoderPool::submit(std::shared_ptr<DecodeJob> job) {
    // Counted outside the mutex, so calls to submit must not overlap.
    if (++submitted_ == threads_start_with_job_) {
        start_threads();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
    queued_.notify_one();
}

void DecoderPool::withdraw(const DecodeJob* job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto queued = queue_.begin(); queued != queue_.end(); ++queued) {
        if (queued->get() == job) {
            queue_.erase(queued);
            return;
        }
    }
}

void DecoderPool::work(std::size_t worker) {
    // The worker's own decoder state and read buffer, for every job it takes;
    // on its stack, so that a worker never asks the heap for them.
    DecoderState state;
    unsigned char file_buffer[file_buffer_size];
    for (;;) {
        DecodeJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            running_[worker] = nullptr;
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            // The slot keeps the job alive while it runs and lets the destructor cancel it.
            running_[worker] = std::move(queue_.front());
            queue_.pop_front();
            job = running_[worker].get();
        }
        if (job->claim()) {
            job->run(state, file_buffer, file_buffer_size, true);
        }
    }
}
