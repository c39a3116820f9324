// Where the bit reader takes an entry's compressed bytes from: the archive
// stream's buffer, read in place, or a block of memory. The reader asks for
// more only when the bytes at hand are used up, so the choice costs a test
// per buffer, never one per byte.
#pragma once

#include <cstddef>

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
        source.next_ = bytes;
        source.end_ = bytes + size;
        return source;
    }

    // The bytes at hand and not yet delivered, [held_begin, held_end).
    const unsigned char* held_begin() const { return stream_ != nullptr ? host_held_begin(stream_) : next_; }
    const unsigned char* held_end() const { return stream_ != nullptr ? host_held_end(stream_) : end_; }

    // Counts the bytes before position, a place between held_begin (or the
    // start of what was at hand since the last refill) and held_end, as
    // delivered; the next byte comes from position.
    void deliver(const unsigned char* position) {
        if (stream_ != nullptr) {
            host_deliver_held(stream_, position);
        } else {
            next_ = position;
        }
    }

    // The bytes at hand are all delivered: the next byte, after the stream
    // has read its next buffer, or -1 when the file or the block has ended.
    int next_byte() {
        if (stream_ != nullptr) {
            return host_get_byte(stream_);
        }
        return next_ != end_ ? *next_++ : -1;
    }

private:
    ByteSource() = default;

    HostStream* stream_ = nullptr;
    const unsigned char* next_ = nullptr;  // a block of memory: what is left of it
    const unsigned char* end_ = nullptr;
};
