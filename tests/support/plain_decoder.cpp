/*
 * Decodes an entry bit by bit into a flat byte buffer and works out how many input bytes that
 * took. plain_decode wraps the data in EntryBits and lays one of two readers over it; the readers
 * hand out the same bit sequence but count consumed bits differently. A decode loop then pulls
 * symbols from the reader and appends to the output until it reaches the original size. For
 * methods 1 to 3 each block header is first turned into PlainCode objects, and a BadCode thrown
 * while building one unwinds to plain_decode. The readers hold a reference to EntryBits, so it
 * must outlive them.
 */
#include "plain_decoder.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ovk_test {

namespace {

constexpr std::size_t kWindow = 26624;

struct BadCode {};

// The entry's bits as the tool's bit input sees them.
class EntryBits {
public:
    EntryBits(std::span<const std::uint8_t> file_rest, std::uint32_t compressed_size)
        : file_(file_rest), size_(compressed_size) {}

    // Every index gives a bit, so decoding can run on past the data. With a size of 3 and a 2-byte
    // file, bits 0 to 15 come from the file, 16 to 23 are 1, and from 24 on they are 0.
    unsigned bit(std::uint64_t index) const {
        const std::uint64_t byte = index / 8;
        std::uint8_t value = 0;
        if (byte < size_) {
            value = byte < file_.size() ? file_[byte] : 0xFF;
        }
        return (static_cast<unsigned>(value) >> (7 - index % 8)) & 1u;
    }

    // Bytes taken once `consumed` bits have been consumed.
    std::uint32_t bytes_taken(std::uint64_t consumed) const {
        // Adding 7 rounds up: with nothing consumed 23 / 8 gives 2 bytes, and the first consumed
        // bit makes it 24 / 8 = 3.
        const std::uint64_t entered = (consumed + 16 + 7) / 8;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(entered, size_));
    }

private:
    std::span<const std::uint8_t> file_;
    std::uint64_t size_;
};

// Methods 1 to 3 take bits straight from the bit input.
class DirectReader {
public:
    explicit DirectReader(const EntryBits& bits) : bits_(bits) {}
    std::uint32_t take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bits_.bit(position_++);
        }
        return value;
    }
    std::uint64_t consumed() const { return position_; }

private:
    const EntryBits& bits_;
    std::uint64_t position_ = 0;
};

// Method 4 takes bits from its own buffer of up to 16, topped up to 16 when a
// take of `need` bits finds fewer (a single bit: none) there.
class BufferedReader {
public:
    explicit BufferedReader(const EntryBits& bits) : bits_(bits) {}
    std::uint32_t take(int count, int need) {
        // consumed_ stays equal to position_ + held_. Two literals show it: the first prefix bit
        // refills (consumed 16, held 15), 8 bits leave 7, the next prefix bit leaves 6, and the
        // next 8 bits find too few, so 10 more are consumed (26) and 8 stay held after 18 used
        // bits.
        if (held_ < need) {
            consumed_ += static_cast<std::uint64_t>(16 - held_);
            held_ = 16;
        }
        held_ -= count;
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bits_.bit(position_++);
        }
        return value;
    }
    std::uint64_t consumed() const { return consumed_; }

private:
    const EntryBits& bits_;
    std::uint64_t position_ = 0;  // bits the decoder has used
    std::uint64_t consumed_ = 0;  // bits the bit input has consumed
    int held_ = 0;
};

// A canonical prefix code, decoded one bit at a time.
class PlainCode {
public:
    static PlainCode single(unsigned symbol, std::size_t symbol_count) {
        if (symbol >= symbol_count) {
            throw BadCode{};
        }
        PlainCode code;
        code.fixed_ = static_cast<std::uint16_t>(symbol);
        return code;
    }

    // Counts the symbols of each length, then lists the symbols by length and, within a length, by
    // number, which is the order decode() indexes. Lengths 1, 2, 2 weigh 32768 + 16384 + 16384 =
    // 65536 and are accepted.
    static PlainCode from_lengths(const std::vector<std::uint8_t>& lengths) {
        PlainCode code;
        std::uint32_t weight = 0;
        for (std::uint8_t length : lengths) {
            // Must come before the count: count_ has no slot above 16, and the shift by 16 -
            // length would go negative.
            if (length > 16) {
                throw BadCode{};
            }
            if (length != 0) {
                ++code.count_[length];
                weight += 1u << (16 - length);
            }
        }
        if (weight == 0) {
            code.fixed_ = 0;
            return code;
        }
        if (weight != 65536) {
            throw BadCode{};
        }
        // offset[n] is where the symbols of length n start in sorted_, so offset[17] is the number
        // of coded symbols. It has to be read for the resize before the loop below moves the
        // offsets on.
        std::uint32_t offset[18] = {};
        for (int length = 1; length <= 16; ++length) {
            offset[length + 1] = offset[length] + code.count_[length];
        }
        code.sorted_.resize(offset[17]);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != 0) {
                code.sorted_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
            }
        }
        return code;
    }

    // first is the lowest code of the current length and index the place of its symbol in sorted_.
    // With lengths 1, 2, 2 and bits 1, 0: code 1 is not below count 1, so index becomes 1 and
    // first 2; then code 2 - 2 = 0 picks sorted_[1], symbol 1. The loop needs no bound because
    // from_lengths admits only complete codes, which match within 16 bits.
    template <class Reader>
    unsigned decode(Reader& in) const {
        if (fixed_) {
            return *fixed_;
        }
        std::uint32_t code = 0;
        std::uint32_t first = 0;
        std::uint32_t index = 0;
        for (int length = 1;; ++length) {
            code |= in.take(1);
            if (code - first < count_[length]) {
                return sorted_[index + code - first];
            }
            index += count_[length];
            first = (first + count_[length]) << 1;
            code <<= 1;
        }
    }

private:
    std::optional<std::uint16_t> fixed_;
    std::uint32_t count_[17] = {};
    std::vector<std::uint16_t> sorted_;
};

// A length given for symbol `index`; past the last symbol only 0 may stand.
void set_length(std::vector<std::uint8_t>& lengths, std::size_t index, unsigned length) {
    if (index < lengths.size()) {
        lengths[index] = static_cast<std::uint8_t>(length);
    } else if (length != 0) {
        throw BadCode{};
    }
}

unsigned length_field(DirectReader& in) {
    unsigned length = in.take(3);
    // From 7 on, each further 1 bit adds one and a 0 bit ends the field, so 11110 reads as 8.
    // Results of 17 to 20 are possible here and are turned down later by from_lengths.
    if (length == 7) {
        while (length < 20 && in.take(1) != 0) {
            ++length;
        }
        if (length == 20) {
            in.take(1);  // the closing bit lies beyond the 16 looked at
        }
    }
    return length;
}

PlainCode small_code(DirectReader& in, std::size_t symbol_count, std::size_t run_index) {
    const std::size_t count = in.take(5);
    if (count == 0) {
        return PlainCode::single(in.take(5), symbol_count);
    }
    std::vector<std::uint8_t> lengths(symbol_count, 0);
    std::size_t i = 0;
    while (i < count) {
        set_length(lengths, i, length_field(in));
        ++i;
        // The 2-bit field skips 0 to 3 symbols, whose lengths stay 0. i is at least 1 here, so a
        // run_index of 0 means no such field.
        if (i == run_index) {
            i += in.take(2);
        }
    }
    return PlainCode::from_lengths(lengths);
}

PlainCode litlen_code(DirectReader& in, const PlainCode& code_length_code) {
    const std::size_t count = in.take(9);
    if (count == 0) {
        return PlainCode::single(in.take(9), 510);
    }
    std::vector<std::uint8_t> lengths(510, 0);
    std::size_t i = 0;
    while (i < count) {
        // Symbols 0, 1 and 2 skip 1, 3 to 18 or 20 to 531 zero lengths; 3 to 18 stand for lengths
        // 1 to 16. A skip may carry i past 510, which simply ends the loop, since count is at most
        // 511.
        const unsigned c = code_length_code.decode(in);
        if (c == 0) {
            i += 1;
        } else if (c == 1) {
            i += in.take(4) + 3;
        } else if (c == 2) {
            i += in.take(9) + 20;
        } else {
            set_length(lengths, i, c - 2);
            ++i;
        }
    }
    return PlainCode::from_lengths(lengths);
}

// Stores a match byte by byte; history before the first byte reads as 0.
void copy_match(Bytes& out, std::size_t length, std::size_t distance) {
    // The test is repeated for each byte because out grows: with A B stored, distance 3 and length
    // 4 append 0 0 A B.
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(out.size() > distance ? out[out.size() - distance - 1] : 0);
    }
}

void decode_methods_1_to_3(DirectReader& in, std::int64_t original_size, Bytes& out) {
    std::uint16_t block_remaining = 0;
    std::optional<PlainCode> litlen;
    std::optional<PlainCode> distance;
    while (static_cast<std::int64_t>(out.size()) < original_size) {
        if (block_remaining == 0) {
            // A size of 0 means 65,536 symbols: the decrement below wraps the 16-bit counter to
            // 65,535, so the header is next read after that many more. A wider type would lose
            // this.
            block_remaining = static_cast<std::uint16_t>(in.take(16));
            const PlainCode code_lengths = small_code(in, 19, 3);
            litlen = litlen_code(in, code_lengths);
            distance = small_code(in, 17, 0);
        }
        --block_remaining;
        const unsigned symbol = litlen->decode(in);
        if (symbol < 256) {
            out.push_back(static_cast<std::uint8_t>(symbol));
            continue;
        }
        // Symbols 256 to 509 give lengths 3 to 256.
        const std::size_t length = symbol - 253;
        const unsigned c = distance->decode(in);
        // Symbol 5 gives 16 plus 4 bits, 16 to 31; the highest, 16, reaches 65,535, well past the
        // window. The extra bits are read before the window test, so the bit position stays right
        // either way.
        const std::size_t d = c == 0 ? 0 : (std::size_t{1} << (c - 1)) + in.take(static_cast<int>(c) - 1);
        if (d >= kWindow) {
            out.insert(out.end(), length, 0);
        } else {
            copy_match(out, length, d);
        }
    }
}

// k one bits, at most max_k, closed by a 0 bit below max_k.
int unary(BufferedReader& in, int max_k) {
    int k = 0;
    while (k < max_k && in.take(1, 1) != 0) {
        ++k;
    }
    return k;
}

void decode_method_4(BufferedReader& in, std::int64_t original_size, Bytes& out) {
    while (static_cast<std::int64_t>(out.size()) < original_size) {
        const int length_k = unary(in, 7);
        if (length_k == 0) {
            out.push_back(static_cast<std::uint8_t>(in.take(8, 8)));
            continue;
        }
        // length_k of 1 gives 3 or 4, 2 gives 5 to 8, and 7 gives 129 to 256.
        const std::size_t length = (std::size_t{1} << length_k) - 1 + in.take(length_k, length_k) + 2;
        const int distance_k = unary(in, 4);
        // The ranges follow on from each other: 0 to 511 for distance_k 0, 512 to 1,535 for 1, up
        // to 15,871 for 4. That is below kWindow, so no window test is needed.
        const std::size_t distance =
            512 * ((std::size_t{1} << distance_k) - 1) + in.take(9 + distance_k, 9 + distance_k);
        copy_match(out, length, distance);
    }
}

}  // namespace

PlainDecoding plain_decode(int method, std::span<const std::uint8_t> file_rest,
                           std::uint32_t compressed_size, std::uint32_t original_size) {
    const EntryBits bits(file_rest, compressed_size);
    PlainDecoding result;
    Bytes out;
    if (method == 4) {
        BufferedReader in(bits);
        decode_method_4(in, original_size, out);
        result.bytes_taken = bits.bytes_taken(in.consumed());
    } else {
        // Declared outside the try so that its bit count is still there after a bad code.
        DirectReader in(bits);
        try {
            decode_methods_1_to_3(in, original_size, out);
        } catch (const BadCode&) {
            result.bad_huffman_code = true;
            // Drops the part of a window not yet handed on: 60,000 bytes become 53,248, two
            // windows.
            out.resize(out.size() / kWindow * kWindow);
        }
        result.bytes_taken = bits.bytes_taken(in.consumed());
    }
    // Must precede the move, which takes the bytes out of out. 53,248 bytes give 3 ticks.
    result.ticks = 1 + static_cast<int>(out.size() / kWindow);
    result.emitted = std::move(out);
    return result;
}

}  // namespace ovk_test
