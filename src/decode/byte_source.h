// Where the bit reader takes an entry's compressed bytes from: the archive
// stream's buffer, read in place; a block of memory; or a stretch of the
// archive file read into a buffer of the caller's through host_read_at, which
// any thread may do. The reader asks for more only when the bytes at hand
// are used up, so the choice costs a test per buffer, never one per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

class ByteSource {
public:
    static ByteSource over_stream(HostStream* stream) {
        ByteSource source;
        source.stream_ = stream;
        return source;
    }
    static ByteSource over_memory(const unsigned char* bytes, std::size_t size) {
        ByteSource source;
        source.start_ = bytes;
        source.next_ = bytes;
        source.end_ = bytes + size;
        return source;
    }
    // The file that stream reads from offset on, through buffer.
    static ByteSource over_file(const HostStream* stream, int64_t offset, unsigned char* buffer,
                                std::size_t capacity) {
        ByteSource source;
        source.file_ = stream;
        source.file_offset_ = offset;
        source.buffer_ = buffer;
        source.capacity_ = capacity;
        source.start_ = buffer;
        source.next_ = buffer;
        source.end_ = buffer;
        return source;
    }

    // The bytes at hand and not yet delivered, [held_begin, held_end).
    const unsigned char* held_begin() const { return stream_ != nullptr ? host_held_begin(stream_) : next_; }
    const unsigned char* held_end() const { return stream_ != nullptr ? host_held_end(stream_) : end_; }

    // Counts the bytes before position, a place between the start of what
    // was at hand since the last refill and held_end, as delivered; the next
    // byte comes from position.
    void deliver(const unsigned char* position) {
        if (stream_ != nullptr) {
            host_deliver_held(stream_, position);
        } else {
            next_ = position;
        }
    }

    // The bytes at hand are all delivered: the next byte, after reading
    // more, or -1 when the data has ended.
    int next_byte() {
        if (stream_ != nullptr) {
            return host_get_byte(stream_);
        }
        if (next_ == end_ && file_ != nullptr && !file_ended_) {
            read_file();
        }
        return next_ != end_ ? *next_++ : -1;
    }

    // Bytes delivered since the source began; for memory and a file only.
    uint64_t delivered() const { return done_before_ + static_cast<uint64_t>(next_ - start_); }

private:
    ByteSource() = default;

    void read_file() {
        done_before_ += static_cast<uint64_t>(next_ - start_);
        const std::size_t got =
            host_read_at(file_, file_offset_ + static_cast<int64_t>(done_before_), buffer_, capacity_);
        file_ended_ = got < capacity_;
        next_ = buffer_;
        end_ = buffer_ + got;
    }

    HostStream* stream_ = nullptr;
    // Memory, or the part of the file read last.
    const unsigned char* start_ = nullptr;
    const unsigned char* next_ = nullptr;
    const unsigned char* end_ = nullptr;
    uint64_t done_before_ = 0;  // bytes delivered before start_
    // A file: where the stretch begins, and the caller's buffer.
    const HostStream* file_ = nullptr;
    int64_t file_offset_ = 0;
    unsigned char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    bool file_ended_ = false;
};
