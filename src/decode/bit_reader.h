// The bit reader of every compressed method.
//
// It turns the entry's compressed bytes into a stream of bits, most
// significant bit of each byte first. The bits wait in a 64-bit accumulator
// that is filled a whole word at a time straight from the archive stream's
// buffer, so that a decoder's main loop refills once per item.
//
// What the archive sees is that of a reader with a 16-bit look-ahead that
// takes bytes only as the bits consumed require:
//
//   after c bits consumed since start_bit_reader, min(ceil((c + 16) / 8),
//   compressed size) bytes have been taken from the archive.
//
// The accumulator may run ahead of that rule while the decoder works;
// settle_bit_reader gives back what it drew in beyond it, so that the
// archive stands where the next header begins and header.compressed_size
// holds the entry's bytes not taken. A byte owed by a file that ends early
// enters as 0xFF; past the entry's compressed size the bits are zeros.
//
// Those zeros come from a block of zero bytes that the reader takes in place
// of the stream's buffer once every byte of the entry has entered, so that a
// decoder's main loop goes on over them at full speed (a damaged entry whose
// data ends long before its original size).
//
// Invariant of the accumulator: its top `count` bits are the next bits of
// the stream; the bits below them are either 0 or the stream's own bits at
// those places (a word load leaves bytes it has not yet counted there). So a
// later load or byte that ORs the same bits in changes nothing, and any
// look-ahead of up to `count` bits is exact.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host.h"

struct BitReader {
    uint64_t bits = 0;
    unsigned count = 0;  // valid bits at the top of bits, 0 to 63
    // Bytes that may enter without a check: [next, end) lies inside the
    // stream's buffer and inside the entry's data, or, past the data, inside
    // the block of zeros.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    const unsigned char* view_start = nullptr;  // where next stood when the buffer was last seen
    uint32_t taken_before_view = 0;  // bytes that entered before view_start
    uint32_t size = 0;               // the entry's compressed size
    bool past_data = false;          // the view is the block of zeros, not the stream's buffer
    HostStream* stream = nullptr;
};

// Starts the reader on an entry of compressed_size bytes whose first byte is
// the next one of stream. Takes nothing from the stream yet.
void start_bit_reader(BitReader& reader, HostStream* stream, uint32_t compressed_size);

// Brings count to at least 16, and as far as 56 when the bytes are at hand
// in the buffer. Takes from the stream's next buffer only while fewer than 16
// bits are held, so that it never draws in a byte the rule above would not.
void refill_bits_slowly(BitReader& reader);

// Leaves the archive stream and compressed_left where the rule above puts
// them for the bits consumed so far; the reader may go on afterwards.
void settle_bit_reader(BitReader& reader, uint32_t& compressed_left);

// At least 8 unchecked bytes ahead for each of `refills` calls: that many
// refill_bits_fast may run in a row, whatever is consumed between them.
inline bool fast_refill_possible(const BitReader& reader, int refills = 1) {
    return reader.end - reader.next >= 8 * refills;
}

// Brings count to 56 or more with one unaligned word read; needs
// fast_refill_possible. Bytes of the word it does not count stay below count
// as the stream's own bits (see the invariant above).
inline void refill_bits_fast(BitReader& reader) {
    uint64_t word = 0;
    std::memcpy(&word, reader.next, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    reader.bits |= word >> reader.count;
    reader.next += (63 - reader.count) >> 3;
    reader.count |= 56;
}

// Brings count to at least 16: with one word read where the buffer allows,
// otherwise through refill_bits_slowly.
inline void refill_bits(BitReader& reader) {
    if (fast_refill_possible(reader)) {
        refill_bits_fast(reader);
    } else {
        refill_bits_slowly(reader);
    }
}

// The next 16 bits, the next one in bit 15; needs count >= 16.
inline unsigned peek_16_bits(const BitReader& reader) {
    return static_cast<unsigned>(reader.bits >> 48);
}

// Consumes n bits (0 to count).
inline void consume_bits(BitReader& reader, unsigned n) {
    reader.bits <<= n;
    reader.count -= n;
}

// The next n bits (0 to 16) as a number, most significant first, consumed;
// refills as needed, so it may be called anywhere.
inline unsigned take_bits(BitReader& reader, unsigned n) {
    if (reader.count < 16) {
        refill_bits_slowly(reader);
    }
    // Shifted in two steps so that n = 0 gives 0 without a shift by 64.
    const auto value = static_cast<unsigned>((reader.bits >> 1) >> (63 - n));
    consume_bits(reader, n);
    return value;
}

// Consumes n bits, any number, refilling as needed.
inline void drop_bits(BitReader& reader, unsigned n) {
    while (n > 16) {
        take_bits(reader, 16);
        n -= 16;
    }
    take_bits(reader, n);
}
