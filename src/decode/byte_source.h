// Where a decoder takes an entry's data from: the archive stream's buffer,
// read in place; a block of memory; or a stretch of the archive file read
// into a buffer of the caller's through host_read_at, which any thread may
// do. Each knows the archive position of its bytes. The reader asks for
// more only when the bytes at hand are used up, so the choice costs a test
// per buffer, never one per byte.
//
// A source keeps its place between uses: what it delivered stays
// delivered, and the bytes at hand stay where they are until it reads more.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host.h"

// The most bytes hold may be asked for, and so the least capacity of a file
// source's buffer: the stored copy's block.
inline constexpr std::size_t max_held_bytes = 4096;

class ByteSource {
public:
    static ByteSource over_stream(HostStream* stream) {
        ByteSource source;
        source.stream_ = stream;
        return source;
    }
    // size bytes that the archive holds from archive_offset on.
    static ByteSource over_memory(const unsigned char* bytes, std::size_t size, int64_t archive_offset) {
        ByteSource source;
        source.start_ = bytes;
        source.next_ = bytes;
        source.end_ = bytes + size;
        source.archive_offset_ = archive_offset;
        return source;
    }
    // The file that stream reads from offset on, through buffer, of at
    // least max_held_bytes.
    static ByteSource over_file(const HostStream* stream, int64_t offset, unsigned char* buffer,
                                std::size_t capacity) {
        assert(capacity >= max_held_bytes);
        ByteSource source;
        source.archive_offset_ = offset;
        source.file_ = stream;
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

    // Makes at least wanted bytes (up to max_held_bytes) held in one piece,
    // reading more when fewer are: returns the number held, below wanted
    // only when the data ends first. Delivers nothing. Memory holds what it
    // has.
    std::size_t hold(std::size_t wanted) {
        assert(wanted <= max_held_bytes);
        if (stream_ != nullptr) {
            return host_hold(stream_, wanted);
        }
        const auto held = static_cast<std::size_t>(end_ - next_);
        if (held >= wanted || file_ == nullptr || file_ended_) {
            return held;
        }
        // The held bytes move to the buffer's start and more follow them.
        done_before_ += static_cast<uint64_t>(next_ - start_);
        std::memmove(buffer_, next_, held);
        const std::size_t room = capacity_ - held;
        const std::size_t got = host_read_at(file_, archive_offset_ + static_cast<int64_t>(done_before_ + held),
                                             buffer_ + held, room);
        file_ended_ = got < room;
        start_ = buffer_;
        next_ = buffer_;
        end_ = buffer_ + held + got;
        return held + got;
    }

    // Bytes delivered since the source began; for memory and a file only.
    uint64_t delivered() const { return done_before_ + static_cast<uint64_t>(next_ - start_); }

    // Where in the archive the next byte lies.
    int64_t archive_position() const {
        return stream_ != nullptr ? host_tell(stream_) : archive_offset_ + static_cast<int64_t>(delivered());
    }

private:
    ByteSource() = default;

    void read_file() {
        done_before_ += static_cast<uint64_t>(next_ - start_);
        const std::size_t got =
            host_read_at(file_, archive_offset_ + static_cast<int64_t>(done_before_), buffer_, capacity_);
        file_ended_ = got < capacity_;
        start_ = buffer_;
        next_ = buffer_;
        end_ = buffer_ + got;
    }

    HostStream* stream_ = nullptr;
    // Memory, or the part of the file read last.
    const unsigned char* start_ = nullptr;
    const unsigned char* next_ = nullptr;
    const unsigned char* end_ = nullptr;
    uint64_t done_before_ = 0;  // bytes delivered before start_
    int64_t archive_offset_ = 0;  // where in the archive memory or the file's stretch begins
    // A file: the caller's buffer.
    const HostStream* file_ = nullptr;
    unsigned char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    bool file_ended_ = false;
};
