// Method 4: LZ without code tables. Each item is a literal or a match; match
// lengths and distances are written with fixed codes, a unary prefix and a
// plain binary field:
//
//   length code   k one bits (k = 0 to 7), a 0 bit unless k is 7, then a
//                 k-bit field v: 0 for a literal (then its 8 bits), else a
//                 match of 2^k - 1 + v + 2 = 3 to 256 bytes
//   distance code k one bits (k = 0 to 4), a 0 bit unless k is 4, then a
//                 (9 + k)-bit field v: distance 512 * (2^k - 1) + v, 0 to
//                 15,871, copying from distance + 1 bytes back
//
// The bits are taken from a 16-bit buffer of this decoder's own, which is
// refilled from bit_window with drop_bits only when it runs short; single
// bits and short fields then cost no call into the bit input. The bits reach
// the decoder in stream order: the bit input has consumed the bits taken
// plus the method4_count bits still waiting in the buffer.
#include <cstdint>

#include "archive/header_reader.h"
#include "decode/bit_input.h"
#include "decode/decoders.h"
#include "decode/history_window.h"
#include "front/messages.h"

namespace {

struct Method4Input {
    // Bits moved out of bit_window and not yet used: the valid ones at the
    // top, the next in bit 15, and zeros below them.
    uint16_t method4_buffer = 0;
    int method4_count = 0;  // valid bits, 0 to 16
};

Method4Input method4;

// Tops the buffer up to 16 valid bits with the window's leading bits.
void refill_method4_buffer() {
    // Refills happen only when bits run short, so the count is below 16.
    method4.method4_buffer = static_cast<uint16_t>(
        method4.method4_buffer |
        (static_cast<unsigned>(bit_input.bit_window) >> method4.method4_count));
    drop_bits(16 - method4.method4_count);
    method4.method4_count = 16;
}

unsigned take_method4_bit() {
    if (method4.method4_count <= 0) {
        refill_method4_buffer();
    }
    const unsigned bit = static_cast<unsigned>(method4.method4_buffer) >> 15;
    method4.method4_buffer = static_cast<uint16_t>(method4.method4_buffer << 1);
    --method4.method4_count;
    return bit;
}

// A field of width bits (1 to 13), most significant bit first.
unsigned take_method4_field(int width) {
    if (method4.method4_count < width) {
        refill_method4_buffer();
    }
    const unsigned value = static_cast<unsigned>(method4.method4_buffer) >> (16 - width);
    method4.method4_buffer = static_cast<uint16_t>(method4.method4_buffer << width);
    method4.method4_count -= width;
    return value;
}

// 0 for a literal; otherwise v, announcing a match of v + 2 bytes (v 1 to 254).
unsigned method4_length() {
    int k = 0;
    // After seven 1 bits no terminating 0 bit follows.
    while (k < 7 && take_method4_bit() != 0) {
        ++k;
    }
    if (k == 0) {
        return 0;
    }
    return (1u << k) - 1 + take_method4_field(k);
}

// 0 to 15,871; 0 is the byte just before the current position.
unsigned method4_distance() {
    int k = 0;
    // After four 1 bits no terminating 0 bit follows.
    while (k < 4 && take_method4_bit() != 0) {
        ++k;
    }
    return 512u * ((1u << k) - 1) + take_method4_field(9 + k);
}

}  // namespace

void expand_method_4() {
    unsigned char* window = obtain_history_window();
    tick_progress();
    start_bit_input();
    method4.method4_buffer = 0;
    method4.method4_count = 0;

    // 64 bits, so that a last match running past an original size near 2^32
    // cannot overflow the count.
    const int64_t original_size = header.original_size;
    int64_t produced = 0;
    int window_pos = 0;
    // The size is tested only between items: a match is always stored whole,
    // and all its bytes are handed on even when it runs past the size.
    while (produced < original_size) {
        const unsigned code = method4_length();
        if (code == 0) {
            put_window_byte(window, window_pos, static_cast<unsigned char>(take_method4_field(8)));
            ++produced;
            continue;
        }
        const int length = static_cast<int>(code) + 2;
        produced += length;
        // The largest distance, 15,871, lies inside the window, so the source
        // is always one of its positions.
        copy_match(window, window_pos, static_cast<int>(method4_distance()), length);
    }
    flush_history_window(window, window_pos);
    release_history_window(window);
}
