#include "lib/pull_read.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "archive/crc32.h"
#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/entry_decoding.h"
#include "decode/history_window.h"
#include "entries/entry_reading.h"
#include "lib/archive_handle.h"
#include "lib/result_codes.h"

namespace {

// Where a pull's bytes go: as many as the caller's buffer takes, the rest
// kept for the next pull; a full buffer pauses the decoder.
class PullSink final : public BlockSink {
public:
    explicit PullSink(PassEvents& events) : events_(events) { kept_.reserve(history_size); }

    void aim_at(unsigned char* target, std::size_t room) {
        target_ = target;
        room_ = room;
        copied_ = 0;
    }
    std::size_t copied() const { return copied_; }

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        if (cancelled_) {
            return Status::cancelled;
        }
        crc_.feed(buffer, count);
        done_ += count;
        const std::size_t now = count < room_ ? count : room_;
        std::memcpy(target_ + copied_, buffer, now);
        copied_ += now;
        room_ -= now;
        // The block's bytes are the decoder's only until it goes on.
        kept_.insert(kept_.end(), buffer + now, buffer + count);
        return room_ == 0 ? Status::suspended : Status::ok;
    }
    void tick_progress() override { cancelled_ = cancelled_ || !events_.progress_tick(done_); }

    // Moves kept bytes into target, up to room; returns how many.
    std::size_t take_kept(unsigned char* target, std::size_t room) {
        if (kept_start_ == kept_.size()) {
            return 0;
        }
        const std::size_t now = kept_.size() - kept_start_ < room ? kept_.size() - kept_start_ : room;
        std::memcpy(target, kept_.data() + kept_start_, now);
        kept_start_ += now;
        if (kept_start_ == kept_.size()) {
            kept_.clear();
            kept_start_ = 0;
        }
        return now;
    }

    const Crc32& crc() const { return crc_; }

private:
    PassEvents& events_;
    Crc32 crc_;
    uint64_t done_ = 0;
    bool cancelled_ = false;
    unsigned char* target_ = nullptr;
    std::size_t room_ = 0;
    std::size_t copied_ = 0;
    std::vector<unsigned char> kept_;
    std::size_t kept_start_ = 0;
};

}  // namespace

// One pull read under way: the decoder's state and input, kept between
// pulls.
struct PullRead {
    explicit PullRead(PassEvents& events) : sink(events) {}

    DecoderState state;
    unsigned char file_buffer[16384];
    std::optional<ByteSource> source;
    PullSink sink;
    bool ended = false;     // the decoder has stopped
    Status result = Status::ok;
    uint64_t taken = 0;
    int64_t failed_at = -1;  // where in the archive the decoding failed
    // A stored entry is read straight into the caller's buffers: the bytes
    // read so far, and their CRC.
    bool stored = false;
    uint64_t stored_done = 0;
    Crc32 stored_crc;
};

namespace {

// A stored entry's next bytes, read from the archive straight into buffer,
// with no copy of the library's own. An archive that ends first gives read_error
// after the bytes of the whole blocks before the end, as the stored copy
// hands them on (blocks end on multiples of its block size in the archive).
std::size_t pull_stored(deovk_archive& archive, PullRead& pull, unsigned char* buffer, std::size_t size) {
    const uint32_t compressed_size = archive.pass.reader.header.compressed_size;
    const int64_t data_start = archive.pass.data_start;
    // Data that runs past the archive's end is read up to the last whole
    // block before it, then fails.
    uint64_t readable = compressed_size;
    if (data_start + int64_t{compressed_size} > archive.archive_size) {
        const int64_t whole_blocks_end = archive.archive_size - archive.archive_size % stored_block_size;
        readable = whole_blocks_end > data_start ? static_cast<uint64_t>(whole_blocks_end - data_start) : 0;
    }
    std::size_t read = 0;
    while (read < size && !pull.ended) {
        const uint64_t left = readable - pull.stored_done;
        if (left == 0) {
            pull.ended = true;
            pull.taken = compressed_size;
            pull.result = readable == compressed_size ? Status::ok : Status::read_error;
            break;
        }
        const std::size_t piece = left < size - read ? static_cast<std::size_t>(left) : size - read;
        // Progress as for any entry: a tick for each history's worth of
        // bytes, however large the read.
        bool go_on = true;
        for (uint64_t ahead = 0; ahead < piece && go_on; ahead += history_size) {
            go_on = archive.events.progress_tick(pull.stored_done + ahead);
        }
        if (!go_on) {
            pull.ended = true;
            pull.result = Status::cancelled;
            break;
        }
        const int64_t at = data_start + static_cast<int64_t>(pull.stored_done);
        std::size_t got = host_read_at(archive.pass.reader.stream, at, buffer + read, piece);
        if (got < piece) {
            const int64_t end = at + static_cast<int64_t>(got);
            const int64_t whole_blocks_end = end - end % stored_block_size;
            got = whole_blocks_end > at ? static_cast<std::size_t>(whole_blocks_end - at) : 0;
            pull.ended = true;
            pull.result = Status::read_error;
        }
        pull.stored_crc.feed(buffer + read, got);
        pull.stored_done += got;
        read += got;
    }
    return read;
}

}  // namespace

void PullReadRelease::operator()(PullRead* pull) const { delete pull; }

void end_pull_read(deovk_archive& archive) { archive.pull.reset(); }

long pull_read(deovk_archive& archive, unsigned char* buffer, std::size_t size) {
    if (archive.pull == nullptr) {
        const HeaderInfo& header = archive.pass.reader.header;
        if (const int decodable = decodability(header); decodable != DEOVK_OK) {
            return decodable;
        }
        archive.pull.reset(new (std::nothrow) PullRead(archive.events));
        if (archive.pull == nullptr) {
            return DEOVK_ERR_NO_MEMORY;
        }
        PullRead& pull = *archive.pull;
        if (header.method == 0) {
            pull.stored = true;
            // The tick that starts every entry.
            if (!archive.events.progress_tick(0)) {
                pull.ended = true;
                pull.result = Status::cancelled;
            }
            return pull_read(archive, buffer, size);
        }
        pull.source.emplace(ByteSource::over_file(archive.pass.reader.stream, archive.pass.data_start,
                                                  pull.file_buffer, sizeof pull.file_buffer));
        const CompressedEntry entry{header.compressed_size, header.original_size};
        pull.sink.aim_at(buffer, 0);
        if (const Status begun = begin_entry_data(pull.state, *pull.source, header.method, entry, pull.sink);
            begun != Status::ok) {
            pull.ended = true;
            pull.result = begun;
        }
    }
    PullRead& pull = *archive.pull;
    std::size_t read = pull.stored ? pull_stored(archive, pull, buffer, size) : pull.sink.take_kept(buffer, size);
    while (read < size && !pull.ended) {
        pull.sink.aim_at(buffer + read, size - read);
        const Status status = continue_entry_data(pull.state, *pull.source, pull.sink, pull.taken);
        read += pull.sink.copied();
        if (status != Status::suspended) {
            pull.ended = true;
            pull.result = status;
            if (status != Status::ok) {
                // Where the decoding stopped in the archive.
                pull.failed_at = pull.source->archive_position();
            }
        }
    }
    if (read > 0 || size == 0) {
        return static_cast<long>(read);
    }
    if (pull.result != Status::ok) {
        if (pull.result == Status::read_error || pull.result == Status::bad_huffman_code) {
            archive.last_error.offset = pull.failed_at;
        }
        return code_of(pull.result);
    }
    // Every byte went out: the next header lies where the decoding stopped.
    archive.next_header = header_after(archive.pass.data_start, pull.taken);
    const Crc32& crc = pull.stored ? pull.stored_crc : pull.sink.crc();
    return crc.matches(archive.pass.reader.header.file_crc) ? 0 : DEOVK_ERR_CRC;
}
