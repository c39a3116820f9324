#include "decode/bit_reader.h"

namespace {

// What the reader reads once the entry's data has all entered. Its size is
// that of many word refills, so that the block is seldom started again.
alignas(64) const unsigned char zero_block[4096] = {};
// The widest margin a decoder asks for (two refills in a row) fits in it.
static_assert(sizeof zero_block >= 2 * fast_refill_bytes);

// Bytes that have entered the accumulator from the source: taken from it,
// or 0xFF for data that ended early. Only while the view is the source's
// bytes.
uint32_t bytes_entered(const BitReader& reader) {
    return reader.taken_before_view + static_cast<uint32_t>(reader.next - reader.view_start);
}

// Sees the source's bytes at hand afresh from its read position; entered
// bytes have entered so far.
void view_source(BitReader& reader, uint32_t entered) {
    reader.taken_before_view = entered;
    reader.view_start = reader.source->held_begin();
    reader.next = reader.view_start;
    const auto held = static_cast<std::size_t>(reader.source->held_end() - reader.next);
    const uint32_t owed = reader.size - entered;
    reader.end = reader.next + (held < owed ? held : owed);
}

// The bytes at hand are used up and the entry still owes bytes: the source
// reads more and delivers the next byte, or -1 when its data has ended,
// whose low 8 bits (0xFF) enter instead.
void enter_byte_from_next_buffer(BitReader& reader) {
    const uint32_t entered = bytes_entered(reader);
    reader.source->deliver(reader.next);
    const int byte = reader.source->next_byte();
    reader.bits |= static_cast<uint64_t>(static_cast<uint8_t>(byte)) << (56 - reader.count);
    reader.count += 8;
    view_source(reader, entered + 1);
}

// Every byte of the entry has entered, and fewer than 16 bits are held: the
// rule has taken the entry whole, so the source stands where the next header
// begins. From here on the reader reads the block of zeros, again and again.
void view_zero_block(BitReader& reader) {
    reader.source->deliver(reader.next);
    reader.past_data = true;
    reader.view_start = zero_block;
    reader.next = zero_block;
    reader.end = zero_block + sizeof zero_block;
}

}  // namespace

void start_bit_reader(BitReader& reader, ByteSource& source, uint32_t compressed_size) {
    reader.bits = 0;
    reader.count = 0;
    reader.size = compressed_size;
    reader.past_data = false;
    reader.source = &source;
    view_source(reader, 0);
}

void refill_bits_slowly(BitReader& reader) {
    for (;;) {
        while (reader.count < 56 && reader.next != reader.end) {
            reader.bits |= static_cast<uint64_t>(*reader.next++) << (56 - reader.count);
            reader.count += 8;
        }
        if (reader.count >= 16) {
            return;
        }
        if (reader.past_data) {
            reader.next = zero_block;
        } else if (bytes_entered(reader) == reader.size) {
            // Nothing beyond the data was ever loaded: the bits below count
            // are already the zeros that follow it.
            view_zero_block(reader);
        } else {
            enter_byte_from_next_buffer(reader);
        }
    }
}

void settle_bit_reader(BitReader& reader, uint32_t& compressed_left) {
    if (reader.count < 16) {
        refill_bits_slowly(reader);
    }
    if (reader.past_data) {
        // Taken whole, and the source delivered when the zeros began.
        compressed_left = 0;
        return;
    }
    // Now count >= 16, so at least the bytes the rule asks for have entered.
    const uint32_t entered = bytes_entered(reader);
    const uint64_t consumed = 8 * static_cast<uint64_t>(entered) - reader.count;
    const uint64_t wanted_by_rule = (consumed + 16 + 7) / 8;
    const uint32_t wanted = wanted_by_rule < reader.size ? static_cast<uint32_t>(wanted_by_rule)
                                                         : reader.size;
    // Bytes beyond the rule were all drawn in by loads from the current
    // buffer (a new buffer is read only while fewer than 16 bits are held):
    // so the surplus lies just before next.
    const uint32_t surplus = entered - wanted;
    reader.next -= surplus;
    reader.count -= 8 * surplus;
    reader.source->deliver(reader.next);
    compressed_left = reader.size - wanted;
}
