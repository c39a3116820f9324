#include "entries/parallel_pass.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/history_window.h"
#include "entries/admission.h"
#include "entries/decode_job.h"
#include "entries/decoder_pool.h"
#include "entries/entry_decoder.h"
#include "entries/entry_reading.h"
#include "entries/output_sink.h"
#include "entries/test_extract.h"
#include "host/host.h"

namespace {

// Headers read ahead at most, whatever their entries are.
constexpr std::size_t most_entries_ahead = 256;
// A small entry's data is read ahead into memory with its header, the
// archive stream reading on, and decoded with the small entries after it
// in one job of at most so many entries and bytes of data (JobShape).
// Larger data each worker reads from the archive for itself.
constexpr uint32_t data_read_ahead_limit = 65536;

// How many jobs are read ahead for each worker, and how large a job is.
struct JobShape {
    int jobs_ahead_per_worker;
    int entries;
    std::size_t data_size;
};
// Extraction whose bytes come back here: about one job being decoded and one
// waiting for each worker.
constexpr JobShape jobs_handing_bytes_back{2, 32, 65536};
// A test's jobs hand nothing back, and this thread decodes the jobs queued
// last while it waits: twice as many, half as large, so that a worker still
// finds one waiting, with the same data ahead.
constexpr JobShape jobs_of_a_test{4, 32, 32768};
// Jobs whose workers also write the files hold fewer entries: file work
// costs more than decoding, and this thread decodes and writes a whole job
// itself when no worker has started it by its turn, so long jobs shared the
// work out unevenly, and left the workers waiting for files made at the
// pace of whole jobs.
constexpr JobShape jobs_writing_files{2, 4, 65536};

// Files made ahead of their entries' turns and not yet reported, for each
// worker: enough that a worker seldom waits for the next. Each holds a
// descriptor and its stream, whose buffer comes only with the writing.
constexpr int files_ahead_per_worker = 16;

// One entry read ahead: its header, as read at a guessed place, and the job
// that decodes it (none for an entry decoded here or not at all).
struct EntryAhead {
    int64_t header_position = 0;
    Status header_status = Status::ok;  // of reading the header there
    HeaderInfo header;                   // header_size 0: the end marker
    int64_t data_start = 0;
    std::shared_ptr<DecodeJob> job;
    int index = 0;  // in the job
    EntryFile file;  // when files are made ahead
};

// The directory part of a stored name, up to its last separator: names of
// the same part are made in the same directory.
std::string_view directory_part(const char* name) {
    const std::string_view whole(name);
    const std::size_t last = whole.find_last_of("/\\");
    return last == std::string_view::npos ? std::string_view() : whole.substr(0, last + 1);
}

// A worker's results of one entry, handed on in order: the ticks to the
// events, the bytes to their destinations.
class DecoderOnWorker final : public EntryDecoder {
public:
    DecoderOnWorker(DecodeJob& job, int entry) : job_(job), entry_(entry) {}

    Status decode(const HeaderInfo& header, int64_t data_start, EntryBytesOut& out, PassEvents& events,
                  Crc32& crc, uint64_t& taken) override {
        DecodeJob::Delivery delivery;
        // The bytes handed on so far; for a test, whose bytes stay with the
        // worker, the blocks the ticks announce.
        uint64_t done = 0;
        uint64_t ticks = 0;
        while (job_.take(entry_, delivery)) {
            for (uint32_t i = 0; i < delivery.ticks; ++i) {
                const uint64_t announced = ticks++ * history_size;
                const uint64_t estimate = announced < header.original_size ? announced : header.original_size;
                if (!events.progress_tick(done > estimate ? done : estimate)) {
                    return Status::cancelled;
                }
            }
            done += delivery.sizes[0] + delivery.sizes[1];
            if (delivery.sizes[0] > 0) {
                Status written = out.write(delivery.bytes[0], delivery.sizes[0]);
                if (written == Status::ok && delivery.sizes[1] > 0) {
                    written = out.write(delivery.bytes[1], delivery.sizes[1]);
                }
                job_.release_piece();
                if (written != Status::ok) {
                    return written;
                }
            }
        }
        if (job_.status(entry_) != Status::ok) {
            // As the failure left it on the thread that met it.
            errno = job_.error_number(entry_);
            return job_.status(entry_);
        }
        crc = job_.crc(entry_);
        taken = static_cast<uint64_t>(job_.next_header_position(entry_) - data_start);
        return Status::ok;
    }

    bool finishes_file() const override { return job_.files_on_worker(); }

private:
    DecodeJob& job_;
    const int entry_;
};

// An entry of a job that no worker had started when it was needed: decoded
// here, from the data the job holds, as if there were no workers.
class DecoderOnJobHere final : public EntryDecoder {
public:
    DecoderOnJobHere(const DecodeJob& job, int entry, DecoderState& state, unsigned char* file_buffer)
        : job_(job), entry_(entry), state_(state), file_buffer_(file_buffer) {}

    Status decode(const HeaderInfo&, int64_t, EntryBytesOut& out, PassEvents& events, Crc32& crc,
                  uint64_t& taken) override {
        EntryOutput sink(out, events);
        const Status status = job_.decode_entry(entry_, state_, file_buffer_, file_buffer_size, sink, taken);
        crc = sink.crc();
        return status;
    }

private:
    const DecodeJob& job_;
    const int entry_;
    DecoderState& state_;
    unsigned char* file_buffer_;
};

// A stream of the pass's own, closed when the pass ends.
class OwnStream {
public:
    explicit OwnStream(HostStream* stream) : stream_(stream) {}
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;
    ~OwnStream() {
        if (stream_ != nullptr) {
            host_close(stream_);
        }
    }
    HostStream* get() const { return stream_; }

private:
    HostStream* stream_;
};

// The printing thread decodes too, so `threads` threads decode in all: it
// and threads - 1 workers. Headers and data are read ahead through a stream
// of their own, so that the archive stream the entries are handled on
// moves only as one by one; without one, both share the archive stream.
//
// Where the events allow it, this thread also makes the files of the
// entries read ahead, in archive order, before their turns, and hands each
// to the entry's job: the worker that decodes the entry writes, dates and
// closes it. A file made for an entry that never has its turn (the run
// ended before it, or it was read at a wrong guess) is taken back and
// removed, as the run one by one never made it.
class ParallelPass {
public:
    ParallelPass(PassState& pass, int threads)
        : pass_(pass), files_ahead_(pass.command != Command::test && pass.events.lets_files_be_made_ahead()),
          ahead_stream_(host_open_same_file(pass.reader.stream)), pool_(threads - 1, pass.work_before_threads == 0),
          job_shape_(pass.command == Command::test ? jobs_of_a_test
                     : files_ahead_                ? jobs_writing_files
                                                   : jobs_handing_bytes_back),
          most_jobs_ahead_(job_shape_.jobs_ahead_per_worker * (pool_.threads() + 1)),
          most_files_ahead_(std::min(int{files_made_at_once}, files_ahead_per_worker * std::max(pool_.threads(), 1))),
          here_(std::make_unique<DecoderHere>(pass.reader.stream)) {
        ahead_reader_.stream = ahead_stream_.get() != nullptr ? ahead_stream_.get() : pass.reader.stream;
    }
    ParallelPass(const ParallelPass&) = delete;
    ParallelPass& operator=(const ParallelPass&) = delete;
    ~ParallelPass() {
        // errno stays as the failure that ended the pass left it.
        const int error = errno;
        drop_entries_ahead();
        errno = error;
    }

    Status run(int64_t first_header, int32_t& files_done) {
        int64_t true_position = first_header;
        next_guess_ = true_position;
        for (;;) {
            read_ahead();
            make_files_ahead();
            EntryAhead entry = std::move(ahead_.front());
            ahead_.pop_front();
            if (made_ahead_ > 0) {
                --made_ahead_;
            }
            if (entry.header_position != true_position) {
                // The guess was wrong: nothing read ahead from here on holds.
                take_back_file(entry);
                if (entry.job != nullptr) {
                    entry.job->cancel();
                }
                drop_entries_ahead();
                next_guess_ = true_position;
                continue;
            }
            pass_.header_position = entry.header_position;
            if (entry.header_status != Status::ok) {
                return entry.header_status;
            }
            pass_.reader.header = entry.header;
            if (entry.header.header_size == 0) {
                return Status::ok;
            }
            pass_.data_start = entry.data_start;
            EntryFile* made = nullptr;
            if (files_ahead_) {
                if (!entry.file.made) {
                    make_file(entry);
                }
                made = &entry.file;
            }
            bool counted = false;
            Status status = Status::ok;
            if (entry.job != nullptr && (entry.job == claimed_here_ || entry.job->claim())) {
                if (claimed_here_ != entry.job) {
                    pool_.withdraw(entry.job.get());
                    claimed_here_ = entry.job;
                }
                if (entry.job->single_large_entry()) {
                    // Read through the archive stream, with its larger
                    // buffer, as on one thread.
                    status = test_or_extract_entry(pass_, *here_, counted, true_position, made);
                } else {
                    DecoderOnJobHere here(*entry.job, entry.index, state_, file_buffer_);
                    status = test_or_extract_entry(pass_, here, counted, true_position, made);
                }
                if (entry.index + 1 == entry.job->entry_count()) {
                    --jobs_ahead_;
                }
            } else if (entry.job != nullptr) {
                // While a worker decodes this entry, this thread decodes a
                // later job rather than wait.
                while (!entry.job->ended() && help_with_a_later_job()) {
                    make_files_ahead();
                }
                DecoderOnWorker on_worker(*entry.job, entry.index);
                status = test_or_extract_entry(pass_, on_worker, counted, true_position, made);
                // An entry left undecoded (its file not made) needs its
                // worker no more; one decoded has ended anyway.
                entry.job->skip(entry.index);
                if (entry.index + 1 == entry.job->entry_count()) {
                    --jobs_ahead_;
                }
            } else {
                status = test_or_extract_entry(pass_, *here_, counted, true_position, made);
            }
            if (entry.file.made) {
                --made_unreported_;
            }
            if (status != Status::ok) {
                return status;
            }
            if (counted) {
                ++files_done;
            }
        }
    }

private:
    // Reads headers ahead from the guessed place, while fewer jobs than
    // wanted wait, up to the end marker or a header that cannot be read
    // there; hands the entries a worker can decode to the pool in jobs.
    void read_ahead() {
        std::shared_ptr<DecodeJob> small_entries;
        while (jobs_ahead_ < most_jobs_ahead_ && ahead_.size() < most_entries_ahead && !ahead_ended_) {
            EntryAhead entry;
            entry.header_position = next_guess_;
            entry.header_status = read_entry_header_at(ahead_reader_, next_guess_, entry.data_start);
            entry.header = ahead_reader_.header;
            if (entry.header_status != Status::ok || entry.header.header_size == 0) {
                ahead_ended_ = true;
                ahead_.push_back(std::move(entry));
                break;
            }
            const HeaderInfo& header = entry.header;
            if (header.method != 0 && can_decode(header)) {
                if (header.compressed_size <= data_read_ahead_limit) {
                    if (small_entries == nullptr) {
                        small_entries = new_job();
                    }
                    small_entries->add_entry_read_from(header, entry.data_start, ahead_reader_.stream);
                    entry.job = small_entries;
                    entry.index = small_entries->entry_count() - 1;
                    if (small_entries->entry_count() >= job_shape_.entries ||
                        small_entries->data_size() >= job_shape_.data_size) {
                        submit(std::move(small_entries));
                    }
                } else {
                    submit(std::move(small_entries));
                    entry.job = new_job();
                    entry.job->add_entry(header, entry.data_start, nullptr, 0);
                    submit(entry.job);
                }
            } else {
                submit(std::move(small_entries));
            }
            next_guess_ = header_after_skipping(entry.data_start, header.compressed_size);
            ahead_.push_back(std::move(entry));
        }
        submit(std::move(small_entries));
    }

    // Makes the files of the entries read ahead, in order, while fewer than
    // most_files_ahead made wait for their turns. Those of unreported
    // entries share one directory part, so that the directory they were made
    // in stays open until each is done with. A file that cannot be made
    // now is made at its entry's turn, where the failure is the entry's.
    void make_files_ahead() {
        if (!files_ahead_) {
            return;
        }
        while (made_ahead_ < ahead_.size() && made_unreported_ < most_files_ahead_) {
            EntryAhead& next = ahead_[made_ahead_];
            if (next.header_status != Status::ok || next.header.header_size == 0) {
                return;
            }
            if (made_unreported_ > 0 && directory_of(next) != made_directory_) {
                return;
            }
            make_entry_file(pass_, next.header, next.file);
            if (next.file.stream == nullptr && (next.file.outcome == EntryOutcome::not_created ||
                                                next.file.outcome == EntryOutcome::no_memory)) {
                next.file = EntryFile{};
                return;
            }
            hand_over(next);
            ++made_ahead_;
        }
    }

    std::string_view directory_of(const EntryAhead& entry) const {
        return pass_.command == Command::extract_with_paths ? directory_part(entry.header.name) : std::string_view();
    }

    // Takes the steps in order for the entry at its turn, and hands its file
    // over.
    void make_file(EntryAhead& entry) {
        make_entry_file(pass_, entry.header, entry.file);
        hand_over(entry);
    }

    // Hands the entry's file, just made, to the entry's job; an entry with no
    // file is not decoded.
    void hand_over(EntryAhead& entry) {
        made_directory_ = directory_of(entry);
        ++made_unreported_;
        if (entry.job == nullptr) {
            return;
        }
        if (entry.file.stream != nullptr) {
            entry.job->give_file(entry.index, entry.file.stream, entry.file.directory, entry.file.file_name);
        } else {
            entry.job->skip(entry.index);
        }
    }

    // An entry made ahead will have no turn: its file goes.
    void take_back_file(EntryAhead& entry) {
        if (!entry.file.made) {
            return;
        }
        --made_unreported_;
        if (entry.file.stream != nullptr) {
            HostFileId id;
            if (entry.job == nullptr || entry.job->take_back_file(entry.index, id)) {
                host_close_and_remove_made_at(entry.file.stream, entry.file.directory, entry.file.file_name.c_str(),
                                              pass_.listings);
            } else {
                host_remove_made_at(entry.file.directory, entry.file.file_name.c_str(), id, pass_.listings);
            }
            entry.file.stream = nullptr;
        }
        entry.file.made = false;
    }

    // Decodes a job queued for the workers and not yet started, as a worker
    // would; false when there is none this thread may take.
    bool help_with_a_later_job() {
        const std::shared_ptr<DecodeJob> job =
            pool_.claim_queued([](const DecodeJob& queued) { return queued.decodable_without_waiting(); });
        if (job == nullptr) {
            return false;
        }
        job->run(state_, file_buffer_, file_buffer_size, false);
        return true;
    }

    std::shared_ptr<DecodeJob> new_job() {
        const Carry carry = pass_.command == Command::test ? Carry::nothing
                            : files_ahead_                 ? Carry::files
                                                           : Carry::bytes;
        return std::make_shared<DecodeJob>(ahead_reader_.stream, carry);
    }

    void submit(std::shared_ptr<DecodeJob> job) {
        if (job != nullptr) {
            pool_.submit(std::move(job));
            ++jobs_ahead_;
        }
    }

    void drop_entries_ahead() {
        for (EntryAhead& entry : ahead_) {
            take_back_file(entry);
            if (entry.job != nullptr) {
                entry.job->cancel();
            }
        }
        ahead_.clear();
        made_ahead_ = 0;
        ahead_ended_ = false;
        jobs_ahead_ = 0;
    }

    PassState& pass_;
    const bool files_ahead_;
    std::size_t made_ahead_ = 0;  // of ahead_, from its front
    int made_unreported_ = 0;     // files made ahead, the current entry's among them
    std::string made_directory_;  // the directory part of the last file made
    // Before the pool: closed only after every worker, which reads through
    // it, has ended.
    OwnStream ahead_stream_;
    ArchiveReader ahead_reader_;
    DecoderPool pool_;
    const JobShape job_shape_;
    const int most_jobs_ahead_;
    const int most_files_ahead_;
    std::deque<EntryAhead> ahead_;
    int jobs_ahead_ = 0;  // handed to the pool, not yet passed here
    int64_t next_guess_ = 0;
    bool ahead_ended_ = false;
    // The job this thread decodes itself (held, so that no later job can
    // take its place in memory and pass for it), and its decoder state.
    std::shared_ptr<DecodeJob> claimed_here_;
    DecoderState state_;
    unsigned char file_buffer_[file_buffer_size];
    // The entries decoded on the archive stream: stored ones, and those no
    // worker may decode.
    const std::unique_ptr<DecoderHere> here_;
};

}  // namespace

Status process_entries_in_parallel(PassState& pass, int64_t first_header, int threads, int32_t& files_done) {
    ParallelPass parallel(pass, threads);
    return parallel.run(first_header, files_done);
}
