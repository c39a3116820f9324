#include "entries/parallel_pass.h"

#include <deque>
#include <memory>

#include "archive/header_reader.h"
#include "entries/admission.h"
#include "entries/decode_job.h"
#include "entries/decoder_pool.h"
#include "entries/entry_decoder.h"
#include "entries/output_sink.h"
#include "entries/test_extract.h"
#include "host/host.h"

namespace {

// Entries read ahead for each worker: one being decoded and one waiting.
constexpr int entries_ahead_per_worker = 2;
// Data of at most this size is read ahead into memory with its header, the
// archive stream reading on; larger data each worker reads for itself.
constexpr uint32_t data_read_ahead_limit = 65536;

// One entry read ahead: its header, as read at a guessed place, and the job
// that decodes it (none for an entry decoded here or not at all).
struct EntryAhead {
    int64_t header_position = 0;
    Status header_status = Status::ok;  // of reading the header there
    HeaderInfo header;                   // header_size 0: the end marker
    int64_t data_start = 0;
    std::shared_ptr<DecodeJob> job;
};

// The worker's results of one entry, handed on in order: the ticks to the
// progress indicator, the bytes to the output file.
class DecoderOnWorker final : public EntryDecoder {
public:
    explicit DecoderOnWorker(DecodeJob& job) : job_(job) {}

    Status decode(ArchiveReader& reader, HostStream* output, ProgressIndicator& progress, Crc32& crc) override {
        EntryFileWriter file(reader.header, output);
        DecodeJob::Delivery delivery;
        while (job_.take(delivery)) {
            for (uint32_t i = 0; i < delivery.ticks; ++i) {
                progress.tick();
            }
            if (delivery.block_bytes != nullptr) {
                const Status written = file.write(delivery.block_bytes, delivery.block_size);
                job_.release_block();
                if (written != Status::ok) {
                    return written;
                }
            }
        }
        if (job_.status() != Status::ok) {
            return job_.status();
        }
        crc = job_.crc();
        // Where the stream would stand had the entry been decoded here.
        host_seek(reader.stream, job_.next_header_position(), seek_from_start);
        return Status::ok;
    }

private:
    DecodeJob& job_;
};

class ParallelPass {
public:
    ParallelPass(PassState& pass, int workers)
        : pass_(pass), pool_(workers), most_ahead_(entries_ahead_per_worker * pool_.threads() + 1) {}
    ParallelPass(const ParallelPass&) = delete;
    ParallelPass& operator=(const ParallelPass&) = delete;
    ~ParallelPass() { drop_entries_ahead(); }

    Status run(int32_t& files_done) {
        HostStream* stream = pass_.reader.stream;
        int64_t true_position = host_tell(stream);
        next_guess_ = true_position;
        DecoderOnStream on_stream;
        for (;;) {
            read_ahead();
            EntryAhead entry = std::move(ahead_.front());
            ahead_.pop_front();
            if (entry.header_position != true_position) {
                // The guess was wrong: nothing read ahead from here on holds.
                if (entry.job != nullptr) {
                    entry.job->cancel();
                }
                drop_entries_ahead();
                next_guess_ = true_position;
                continue;
            }
            if (entry.header_status != Status::ok) {
                return entry.header_status;
            }
            pass_.reader.header = entry.header;
            if (entry.header.header_size == 0) {
                return Status::ok;
            }
            host_seek(stream, entry.data_start, seek_from_start);
            bool counted = false;
            Status status = Status::ok;
            if (entry.job != nullptr) {
                DecoderOnWorker on_worker(*entry.job);
                status = test_or_extract_entry(pass_, on_worker, counted);
                // An entry left undecoded (refused, or its file not made)
                // needs its worker no more.
                entry.job->cancel();
            } else {
                status = test_or_extract_entry(pass_, on_stream, counted);
            }
            if (status != Status::ok) {
                return status;
            }
            if (counted) {
                ++files_done;
            }
            true_position = host_tell(stream);
        }
    }

private:
    // Reads headers ahead from the guessed place until enough entries wait,
    // the end marker is read, or a header cannot be read there; hands each
    // entry a worker can decode to the pool.
    void read_ahead() {
        HostStream* stream = pass_.reader.stream;
        while (static_cast<int>(ahead_.size()) < most_ahead_ && !ahead_ended_) {
            EntryAhead entry;
            entry.header_position = next_guess_;
            host_seek(stream, next_guess_, seek_from_start);
            entry.header_status = read_next_header(pass_.reader, HeaderRole::entry_header);
            entry.header = pass_.reader.header;
            if (entry.header_status != Status::ok || entry.header.header_size == 0) {
                ahead_ended_ = true;
                ahead_.push_back(std::move(entry));
                return;
            }
            entry.data_start = host_tell(stream);
            if (pool_.threads() > 0 && entry.header.method != 0 && can_decode(entry.header)) {
                entry.job = start_job(entry.header, entry.data_start);
            }
            next_guess_ = entry.data_start + int64_t{entry.header.compressed_size};
            ahead_.push_back(std::move(entry));
        }
    }

    std::shared_ptr<DecodeJob> start_job(const HeaderInfo& header, int64_t data_start) {
        HostStream* stream = pass_.reader.stream;
        const bool extracting = pass_.command != Command::test;
        auto job = std::make_shared<DecodeJob>(header, stream, data_start, extracting);
        if (header.compressed_size <= data_read_ahead_limit) {
            // The stream stands at the data: read on, as the next header
            // follows it. An archive that ends early gives fewer bytes.
            job->data.resize(header.compressed_size);
            job->data.resize(host_read(job->data.data(), 1, job->data.size(), stream));
            job->in_memory = true;
        }
        pool_.submit(job);
        return job;
    }

    void drop_entries_ahead() {
        for (EntryAhead& entry : ahead_) {
            if (entry.job != nullptr) {
                entry.job->cancel();
            }
        }
        ahead_.clear();
        ahead_ended_ = false;
    }

    PassState& pass_;
    DecoderPool pool_;
    const int most_ahead_;
    std::deque<EntryAhead> ahead_;
    int64_t next_guess_ = 0;
    bool ahead_ended_ = false;
};

}  // namespace

Status process_entries_in_parallel(PassState& pass, int workers, int32_t& files_done) {
    ParallelPass parallel(pass, workers);
    return parallel.run(files_done);
}
