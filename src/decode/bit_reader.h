// The bit reader of every compressed method.
//
// It turns the entry's compressed bytes into a stream of bits, most
// significant bit of each byte first. The bits wait in a 64-bit accumulator
// that is filled a whole word at a time straight from the source's bytes at
// hand, so that a decoder's main loop refills once per item.
//
// What the archive sees is that of a reader with a 16-bit look-ahead that
// takes bytes only as the bits consumed require:
//
//   after c bits consumed since start_bit_reader, min(ceil((c + 16) / 8),
//   compressed size) bytes have been taken from the archive.
//
// The accumulator may run ahead of that rule while the decoder works;
// settle_bit_reader gives back what it drew in beyond it, so that the
// source stands where the next header begins and the caller learns the
// entry's bytes not taken. A byte owed by a file that ends early
// enters as 0xFF; past the entry's compressed size the bits are zeros.
//
// Those zeros come from a block of zero bytes that the reader takes in place
// of the source's bytes once every byte of the entry has entered, so that a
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
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/byte_source.h"

// What one refill_bits_fast leaves held at the least, and the bytes it may
// read: a decoder's step may take this many bits after one refill.
inline constexpr unsigned bits_after_fast_refill = 56;
inline constexpr int fast_refill_bytes = 8;

struct BitReader {
    uint64_t bits = 0;
    unsigned count = 0;  // valid bits at the top of bits, 0 to 63
    // Bytes that may enter without a check: [next, end) lies inside the
    // source's bytes at hand and inside the entry's data, or, past the data,
    // inside the block of zeros.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    const unsigned char* view_start = nullptr;  // where next stood when the source was last seen
    uint32_t taken_before_view = 0;  // bytes that entered before view_start
    uint32_t size = 0;               // the entry's compressed size
    bool past_data = false;          // the view is the block of zeros, not the source's bytes
    ByteSource* source = nullptr;
};

// Starts the reader on an entry of compressed_size bytes whose first byte is
// the next one of source. Takes nothing from the source yet.
void start_bit_reader(BitReader& reader, ByteSource& source, uint32_t compressed_size);

// Brings count to at least 16, and as far as 56 when the bytes are at hand
// in the buffer. Takes from the source's next buffer only while fewer than 16
// bits are held, so that it never draws in a byte the rule above would not.
void refill_bits_slowly(BitReader& reader);

// Leaves the source and compressed_left where the rule above puts them for
// the bits consumed so far; the reader may go on afterwards.
void settle_bit_reader(BitReader& reader, uint32_t& compressed_left);

// At least 8 unchecked bytes ahead for each of `refills` calls: that many
// refill_bits_fast may run in a row, whatever is consumed between them.
inline bool fast_refill_possible(const BitReader& reader, int refills = 1) {
    return reader.end - reader.next >= fast_refill_bytes * refills;
}

// Brings count to 56 or more with one unaligned word read; needs
// fast_refill_possible. Bytes of the word it does not count stay below count
// as the stream's own bits (see the invariant above).
inline void refill_bits_fast(BitReader& reader) {
    assert(fast_refill_possible(reader));
    uint64_t word = 0;
    std::memcpy(&word, reader.next, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    reader.bits |= word >> reader.count;
    reader.next += (63 - reader.count) >> 3;
    reader.count |= bits_after_fast_refill;
}
// count | 56 is at least 56 only because 56 is 0b111000: the bits below it
// are what the word's bytes left over, never fewer.
static_assert(bits_after_fast_refill == 56 && (63 >> 3) <= fast_refill_bytes);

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
    assert(reader.count >= 16);
    return static_cast<unsigned>(reader.bits >> 48);
}

// Consumes n bits (0 to count).
inline void consume_bits(BitReader& reader, unsigned n) {
    assert(n <= reader.count);
    reader.bits <<= n;
    reader.count -= n;
}

// The next n bits (0 to 16) as a number, most significant first, consumed;
// refills as needed, so it may be called anywhere.
inline unsigned take_bits(BitReader& reader, unsigned n) {
    assert(n <= 16);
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
