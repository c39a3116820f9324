// Where a decoder hands the bytes it decodes: the entry layer's receiver,
// which checks them and writes them out. Called once per block of output
// (up to one half of the history window), never per byte or symbol.
#pragma once

#include <cstddef>

#include "archive/status.h"

class BlockSink {
public:
    // Takes the next count decoded bytes, in order; buffer stays unchanged.
    // The bytes are the sink's to read during the call only: once decoding
    // goes on, the decoder may write over them, so a sink that keeps them
    // copies them. A failure (write_error) ends the entry's decoding;
    // suspended, the block taken, asks the decoder to pause before its next
    // symbol (see continue_entry_data).
    virtual Status write_block(const unsigned char* buffer, std::size_t count) = 0;
    // Shows that decoding goes on: at the entry's start and before each
    // full half of the history window.
    virtual void tick_progress() = 0;

protected:
    BlockSink() = default;
    BlockSink(const BlockSink&) = default;
    BlockSink& operator=(const BlockSink&) = default;
    ~BlockSink() = default;
};
