/*
 * Holds two kinds of decoder for the same formats. The strict ones, reached through
 * reference_decode, read with BitReader and throw a runtime_error as soon as the data breaks a
 * rule they check, leaves whole bytes over or ends too soon. reference_decode_as_product instead
 * reads through ProductBits, which supplies bits without end, and reports a bad code as a flag in
 * its outcome along with the input it took. Both build CanonicalCode objects from block headers
 * and share its decode(), which works with either bit source.
 */
#include "reference_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ovk_test {

namespace {

constexpr std::size_t kWindowSize = 26624;

[[noreturn]] void refuse(const std::string& why) {
    throw std::runtime_error("reference decoder: " + why);
}

// Bits of the data, most significant bit of each byte first.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

    // Refuses at the first missing bit, so a truncated entry surfaces here, whichever field was
    // being read. A count of 0 returns 0 without touching the data, which the distance fields rely
    // on.
    std::uint32_t take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= data_.size() * 8) {
                refuse("read past the end of the data");
            }
            const std::uint8_t byte = data_[position_ / 8];
            value = value << 1 | ((byte >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return value;
    }

    bool take_bit() { return take(1) != 0; }

    // Up to 7 leftover bits pass as padding, whatever their value. The subtraction cannot wrap
    // because take() stops at the last bit.
    void check_fully_used() const {
        if (data_.size() * 8 - position_ >= 8) {
            refuse("unused bytes after the last item");
        }
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

// The weight total of code lengths: 2^(16 - length) for each length from 1
// to 16. A complete code totals 65,536. Nullopt when a length is above 16.
std::optional<std::uint32_t> weight_total(const std::vector<std::uint8_t>& lengths) {
    // All-zero lengths total 0, which is not a failure here: sent_code refuses that total while
    // product_code accepts it.
    std::uint32_t total = 0;
    for (std::uint8_t length : lengths) {
        if (length > 16) {
            return std::nullopt;
        }
        if (length != 0) {
            total += 1u << (16 - length);
        }
    }
    return total;
}

// A complete canonical code (symbols ordered by length, then by symbol
// number), or the one-symbol form that gives its symbol from no bits;
// decoded one bit at a time from any source with take(count).
class CanonicalCode {
public:
    // Does not check the symbol against any range; read_small_code, read_litlen_code and
    // product_single_code do so beforehand.
    static CanonicalCode single(std::uint16_t symbol) {
        CanonicalCode code;
        code.single_ = symbol;
        return code;
    }

    // lengths must make a complete code.
    explicit CanonicalCode(const std::vector<std::uint8_t>& lengths) {
        // count_ ends at index 16, so a longer length must have been turned down before this, as
        // weight_total does.
        for (std::uint8_t length : lengths) {
            if (length != 0) {
                ++count_[length];
            }
        }
        std::uint32_t offset[17] = {};
        for (int length = 1; length < 16; ++length) {
            offset[length + 1] = offset[length] + count_[length];
        }
        // offset[n] is where the symbols of length n begin, so the start for 16 plus its count is
        // the number of coded symbols. It is taken before the loop below, which advances the
        // offsets as it places symbols.
        sorted_.resize(offset[16] + count_[16]);
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != 0) {
                sorted_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
            }
        }
    }

    // Compares the bits so far with the codes of each length in turn; first is the lowest code of
    // that length and index the number of symbols with shorter codes. With lengths 2, 1, 2,
    // sorted_ is 1, 0, 2: bits 1, 1 miss at length 1, then code 3 - first 2 = 1 gives sorted_[1 +
    // 1], symbol 2.
    template <typename Bits>
    std::uint16_t decode(Bits& in) const {
        if (single_) {
            return *single_;
        }
        std::uint32_t code = 0;
        std::uint32_t first = 0;
        std::uint32_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            code |= in.take(1);
            if (code - first < count_[length]) {
                return sorted_[index + code - first];
            }
            index += count_[length];
            first = (first + count_[length]) << 1;
            code <<= 1;
        }
        throw std::logic_error("a complete code decodes every bit string");
    }

private:
    CanonicalCode() = default;
    std::optional<std::uint16_t> single_;
    std::uint32_t count_[17] = {};
    std::vector<std::uint16_t> sorted_;
};

// A code as a block header sent it, refused unless an encoder could have
// written it: complete, or the one-symbol form.
CanonicalCode sent_code(const SentCode& sent) {
    // The one-symbol form has to be tested first, since its lengths are all 0 and would be refused
    // as incomplete.
    if (sent.single_symbol) {
        return CanonicalCode::single(*sent.single_symbol);
    }
    const std::optional<std::uint32_t> total = weight_total(sent.lengths);
    if (!total) {
        refuse("code length above 16");
    }
    if (*total != 65536) {
        refuse("incomplete or over-full code");
    }
    return CanonicalCode(sent.lengths);
}

std::uint8_t read_length_field(BitReader& in) {
    std::uint32_t length = in.take(3);
    // 7 is the start of an open-ended count: each following 1 bit adds one, so 111110 reads as 9.
    // Values of 17 to 20 pass through here and are refused by sent_code.
    if (length == 7) {
        while (length < 20 && in.take_bit()) {
            ++length;
        }
        if (length == 20) {
            in.take(1);  // the bit after thirteen 1 bits is dropped unseen
        }
    }
    return static_cast<std::uint8_t>(length);
}

// Reads the short header form used for both the code-length code and the distance code. It returns
// what was sent rather than a decoder, so that the caller can record it; sent_code judges the
// lengths afterwards.
SentCode read_small_code(BitReader& in, std::size_t symbol_count, bool zero_run_after_third) {
    SentCode sent;
    sent.lengths.assign(symbol_count, 0);
    const std::uint32_t count = in.take(5);
    if (count == 0) {
        sent.single_symbol = static_cast<std::uint16_t>(in.take(5));
        if (*sent.single_symbol >= symbol_count) {
            refuse("single symbol out of range");
        }
        return sent;
    }
    // Checked before the loop because the count's 5 bits reach 31 while lengths holds only
    // symbol_count entries; with i below count, every write then stays inside.
    if (count > symbol_count) {
        refuse("small code count above its symbol count");
    }
    std::size_t i = 0;
    while (i < count) {
        sent.lengths[i++] = read_length_field(in);
        // Two bits skip up to 3 further symbols, which keep length 0. The distance code has no
        // such field, so reading one there would shift every later bit.
        if (zero_run_after_third && i == 3) {
            i += in.take(2);
        }
    }
    if (i > symbol_count) {
        refuse("zero run past the last symbol");
    }
    return sent;
}

SentCode read_litlen_code(BitReader& in, const CanonicalCode& code_length_code) {
    constexpr std::size_t kSymbols = 510;
    SentCode sent;
    sent.lengths.assign(kSymbols, 0);
    const std::uint32_t count = in.take(9);
    if (count == 0) {
        sent.single_symbol = static_cast<std::uint16_t>(in.take(9));
        if (*sent.single_symbol >= kSymbols) {
            refuse("single symbol out of range");
        }
        return sent;
    }
    if (count > kSymbols) {
        refuse("literal/length count above 510");
    }
    std::size_t i = 0;
    while (i < count) {
        const std::uint16_t c = code_length_code.decode(in);
        // The symbol is the length plus 2, leaving 0 to 2 for runs of zeros: symbol 3 is length 1
        // and 18 is length 16.
        if (c > 2) {
            sent.lengths[i++] = static_cast<std::uint8_t>(c - 2);
            continue;
        }
        // Only the chosen branch reads its field. Symbol 1 with field 5 skips 8 lengths; symbol 2
        // skips at least 20.
        const std::size_t zeros = c == 0 ? 1 : c == 1 ? in.take(4) + 3 : in.take(9) + 20;
        i += zeros;
        if (i > kSymbols) {
            refuse("zero run past the last symbol");
        }
    }
    return sent;
}

std::size_t read_distance(BitReader& in, const CanonicalCode& distance_code) {
    const std::uint16_t c = distance_code.decode(in);
    if (c == 0) {
        return 0;
    }
    // The symbol is the bit width of the distance, and the leading 1 is implied: symbol 3 reads 2
    // bits for 4 to 7, symbol 1 reads none and gives 1.
    return (std::size_t{1} << (c - 1)) + in.take(c - 1);
}

void copy_match(Bytes& out, std::size_t length, std::size_t distance, std::size_t max_distance) {
    if (distance > max_distance) {
        refuse("distance " + std::to_string(distance) + " beyond the window");
    }
    // A distance of 0 means the last byte, hence the + 1. One test before the copy is enough since
    // out only grows, and on an empty output it refuses any match.
    if (distance + 1 > out.size()) {
        refuse("match reaches before the first byte");
    }
    // Copying one byte at a time lets a match read bytes it has just stored: after A B, distance 1
    // and length 4 append A B A B.
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(out[out.size() - distance - 1]);
    }
}

// Method 4: k one bits (at most max_k), closed by a 0 bit below max_k.
int read_unary_prefix(BitReader& in, int max_k) {
    int k = 0;
    // At max_k the loop stops without reading a bit, so a full prefix has no closing 0. Reading
    // one would take the first bit of the next field.
    while (k < max_k && in.take_bit()) {
        ++k;
    }
    return k;
}

}  // namespace

Bytes reference_lzh_decode(std::span<const std::uint8_t> compressed, std::size_t original_size,
                           std::vector<LzhBlockInfo>* blocks) {
    BitReader in(compressed);
    Bytes out;
    std::size_t block_remaining = 0;
    // Empty until the first header; block_remaining starts at 0, so the first pass fills both
    // before any symbol is decoded.
    std::optional<CanonicalCode> litlen;
    std::optional<CanonicalCode> distance;
    while (out.size() < original_size) {
        if (block_remaining == 0) {
            LzhBlockInfo info;
            info.size = in.take(16);
            // The 16-bit field cannot hold 65,536, so 0 stands for it. The stored size is the real
            // number of symbols.
            if (info.size == 0) {
                info.size = 65536;
            }
            info.code_length = read_small_code(in, 19, true);
            // The code-length code is checked and built at this point because the literal/length
            // header is written in it.
            info.litlen = read_litlen_code(in, sent_code(info.code_length));
            info.distance = read_small_code(in, 17, false);
            litlen.emplace(sent_code(info.litlen));
            distance.emplace(sent_code(info.distance));
            block_remaining = info.size;
            // Reached only after all three codes were accepted. Entries are added to what the
            // caller's vector already holds, and they stay there if a later symbol is refused.
            if (blocks != nullptr) {
                blocks->push_back(info);
            }
        }
        --block_remaining;
        const std::uint16_t symbol = litlen->decode(in);
        if (symbol < 256) {
            out.push_back(static_cast<std::uint8_t>(symbol));
        } else {
            // Symbols 256 to 509 become lengths 3 to 256; the distance follows in the bit stream.
            const std::size_t length = symbol - 253u;
            copy_match(out, length, read_distance(in, *distance), kWindowSize - 1);
        }
    }
    // The loop ends as soon as the output is long enough, so without this test a block size larger
    // than the symbols used would go unnoticed.
    if (block_remaining != 0) {
        refuse("the last block promises more symbols than the entry needs");
    }
    in.check_fully_used();
    return out;
}

Bytes reference_method4_decode(std::span<const std::uint8_t> compressed, std::size_t original_size) {
    BitReader in(compressed);
    Bytes out;
    while (out.size() < original_size) {
        // A prefix of 0 marks a literal. Otherwise it is both the width of the length field and
        // its range: 1 gives 3 or 4, 2 gives 5 to 8, 7 gives 129 to 256.
        const int length_k = read_unary_prefix(in, 7);
        if (length_k == 0) {
            out.push_back(static_cast<std::uint8_t>(in.take(8)));
            continue;
        }
        const std::size_t length = (std::size_t{1} << length_k) - 1 + in.take(length_k) + 2;
        const int distance_k = read_unary_prefix(in, 4);
        const std::size_t distance = 512 * ((std::size_t{1} << distance_k) - 1) + in.take(9 + distance_k);
        // 15871 is the farthest these fields reach, 512 * 15 + 8191, so here it is the reach
        // before the first byte that can be refused.
        copy_match(out, length, distance, 15871);
    }
    in.check_fully_used();
    return out;
}

Bytes reference_decode(int method, std::span<const std::uint8_t> compressed, std::size_t original_size) {
    switch (method) {
    case 0:
        // Returned as it stands; original_size is not compared with its length.
        return Bytes(compressed.begin(), compressed.end());
    case 1:
    case 2:
    case 3:
        return reference_lzh_decode(compressed, original_size);
    case 4:
        return reference_method4_decode(compressed, original_size);
    default:
        // refuse() does not return, so the switch needs no value after it.
        refuse("no decoder for method " + std::to_string(method));
    }
}

namespace {

// The refusal that ends the product's run.
struct BadHuffman {};

// The product's view of an entry's bits: never refuses, and counts what its
// bit input consumes.
class ProductBits {
public:
    ProductBits(std::span<const std::uint8_t> file, std::uint32_t size) : file_(file), size_(size) {}

    std::uint32_t take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bit_at(position_++);
        }
        return value;
    }


    std::uint64_t position() const { return position_; }

    // After `consumed` bits, ceil((consumed + 16) / 8) bytes have entered
    // while the size lasts; those the file holds were taken from it.
    void settle(std::uint64_t consumed, ReferenceOutcome& outcome) const {
        // With a size of 10, a file of 4 bytes and 20 bits consumed, 43 / 8 = 5 bytes have
        // entered: taken is 4, as the fifth was not in the file, and compressed_left is 5.
        const std::uint64_t entered = std::min<std::uint64_t>((consumed + 16 + 7) / 8, size_);
        outcome.taken = static_cast<std::size_t>(std::min<std::uint64_t>(entered, file_.size()));
        outcome.compressed_left = static_cast<std::uint32_t>(size_ - entered);
    }

private:
    std::uint32_t bit_at(std::uint64_t bit) const {
        const std::uint64_t index = bit / 8;
        // The size is tested before the file, so file bytes lying after the entry are not read as
        // its data.
        const std::uint8_t byte = index >= size_ ? 0 : index < file_.size() ? file_[static_cast<std::size_t>(index)] : 0xFF;
        return (byte >> (7 - bit % 8)) & 1u;
    }

    std::span<const std::uint8_t> file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// A code as the product accepts it: complete, or without any symbol (symbol
// 0 from no bits), or the one-symbol form with a symbol the code has.
CanonicalCode product_single_code(std::uint32_t symbol, std::size_t symbol_count) {
    if (symbol >= symbol_count) {
        throw BadHuffman{};
    }
    return CanonicalCode::single(static_cast<std::uint16_t>(symbol));
}

CanonicalCode product_code(const std::vector<std::uint8_t>& lengths) {
    const std::optional<std::uint32_t> total = weight_total(lengths);
    // Unlike sent_code, this lets a total of 0 through; it becomes the one-symbol form for symbol
    // 0, as CanonicalCode's constructor takes complete codes only.
    if (!total || (*total != 0 && *total != 65536)) {
        throw BadHuffman{};
    }
    return *total == 0 ? CanonicalCode::single(0) : CanonicalCode(lengths);
}

std::uint8_t product_length_field(ProductBits& in) {
    std::uint32_t length = in.take(3);
    if (length == 7) {
        while (length < 20 && in.take(1) != 0) {
            ++length;
        }
        if (length == 20) {
            in.take(1);  // the bit after thirteen 1 bits is dropped unseen
        }
    }
    return static_cast<std::uint8_t>(length);
}

// Sets lengths[index], where an index past the last symbol may only say 0.
void product_set_length(std::vector<std::uint8_t>& lengths, std::size_t index, std::uint32_t length) {
    // Lengths above 16 are stored here without complaint. They fail later in product_code, after
    // the remaining fields of that code have been read, which affects how many bits count as
    // consumed.
    if (index < lengths.size()) {
        lengths[index] = static_cast<std::uint8_t>(length);
    } else if (length != 0) {
        throw BadHuffman{};
    }
}

CanonicalCode product_small_code(ProductBits& in, std::size_t symbol_count, bool zero_run_after_third) {
    const std::uint32_t count = in.take(5);
    if (count == 0) {
        return product_single_code(in.take(5), symbol_count);
    }
    std::vector<std::uint8_t> lengths(symbol_count, 0);
    std::size_t i = 0;
    while (i < count) {
        product_set_length(lengths, i, product_length_field(in));
        ++i;
        // count may exceed symbol_count here, up to 31; the surplus fields are still read, and
        // only a nonzero one ends the run.
        if (zero_run_after_third && i == 3) {
            i += in.take(2);
        }
    }
    return product_code(lengths);
}

CanonicalCode product_litlen_code(ProductBits& in, const CanonicalCode& code_length_code) {
    const std::uint32_t count = in.take(9);
    if (count == 0) {
        return product_single_code(in.take(9), 510);
    }
    std::vector<std::uint8_t> lengths(510, 0);
    std::size_t i = 0;
    // Every pass moves i on by at least 1, so the loop ends even when the code-length code gives
    // its symbol from no bits.
    while (i < count) {
        const std::uint16_t c = code_length_code.decode(in);
        if (c == 0) {
            i += 1;
        } else if (c == 1) {
            i += in.take(4) + 3;
        } else if (c == 2) {
            i += in.take(9) + 20;
        } else {
            // c - 2 is at least 1 here, so a length set past symbol 509 is always bad, while zero
            // runs may pass it freely.
            product_set_length(lengths, i, c - 2u);
            ++i;
        }
    }
    return product_code(lengths);
}

// Copies length bytes from distance + 1 back, one at a time; what lies
// before the first byte or beyond the window's reach reads as 0.
void product_copy(Bytes& out, std::size_t length, std::size_t distance) {
    for (std::size_t i = 0; i < length; ++i) {
        // Looked at anew for each byte: a match that starts before the first byte yields zeros,
        // then real bytes once out has grown past the distance.
        const bool readable = distance < kWindowSize && distance < out.size();
        out.push_back(readable ? out[out.size() - distance - 1] : 0);
    }
}

// Method 4's 16-bit buffer in front of the bit input: how many bits it holds.
class Method4Buffer {
public:
    explicit Method4Buffer(ProductBits& in) : in_(in) {}

    std::uint32_t take_prefix_bit() {
        // Only held_ changes on a refill; the bits themselves still come straight from in_. After
        // the very first prefix bit the position is 1 and 15 are held, so consumed() is 16.
        if (held_ == 0) {
            held_ = 16;
        }
        --held_;
        return in_.take(1);
    }

    std::uint32_t take_field(int width) {
        // The old bits stay in front and new ones fill up to 16, so the total is 16 whatever was
        // held. Fields are at most 13 bits wide, so one refill is enough.
        if (held_ < width) {
            held_ = 16;
        }
        held_ -= width;
        return in_.take(width);
    }

    // Bits the bit input has consumed: those taken and those held.
    std::uint64_t consumed() const { return in_.position() + static_cast<std::uint64_t>(held_); }

private:
    ProductBits& in_;
    int held_ = 0;
};

int method4_prefix(Method4Buffer& in, int max_k) {
    int k = 0;
    while (k < max_k && in.take_prefix_bit() != 0) {
        ++k;
    }
    return k;
}

}  // namespace

// Both paths run until original_size is reached, and each symbol adds at least one byte, so the
// loops end even after the data runs out. A final match is kept whole and can go up to 255 bytes
// past that size.
ReferenceOutcome reference_decode_as_product(int method, std::span<const std::uint8_t> file_bytes,
                                             std::uint32_t compressed_size,
                                             std::uint32_t original_size) {
    ProductBits in(file_bytes, compressed_size);
    ReferenceOutcome outcome;
    Bytes& out = outcome.output;
    // The reservation is capped at 1 MiB plus 300, so a header claiming gigabytes does not
    // allocate them up front; out grows as needed beyond that.
    out.reserve(std::min<std::size_t>(original_size, std::size_t{1} << 20) + 300);
    if (method == 4) {
        Method4Buffer buffer(in);
        while (out.size() < original_size) {
            const int length_k = method4_prefix(buffer, 7);
            if (length_k == 0) {
                out.push_back(static_cast<std::uint8_t>(buffer.take_field(8)));
                continue;
            }
            const std::size_t length = (std::size_t{1} << length_k) - 1 + buffer.take_field(length_k) + 2;
            const int distance_k = method4_prefix(buffer, 4);
            const std::size_t distance =
                512 * ((std::size_t{1} << distance_k) - 1) + buffer.take_field(9 + distance_k);
            product_copy(out, length, distance);
        }
        // Uses the buffer's count, not in.position(), because bits still held have already left
        // the bit input.
        in.settle(buffer.consumed(), outcome);
        return outcome;
    }
    try {
        std::size_t block_remaining = 0;
        std::optional<CanonicalCode> litlen;
        std::optional<CanonicalCode> distance;
        while (out.size() < original_size) {
            if (block_remaining == 0) {
                block_remaining = in.take(16);
                // block_remaining is wider than 16 bits, so it would not wrap to 65,535 at the
                // decrement; 0 has to be replaced explicitly.
                if (block_remaining == 0) {
                    block_remaining = 65536;
                }
                const CanonicalCode code_length_code = product_small_code(in, 19, true);
                litlen.emplace(product_litlen_code(in, code_length_code));
                distance.emplace(product_small_code(in, 17, false));
            }
            --block_remaining;
            const std::uint16_t symbol = litlen->decode(in);
            if (symbol < 256) {
                out.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            const std::uint16_t c = distance->decode(in);
            // Distances up to 65,535 can come out of this; product_copy turns those of 26,624 or
            // more into zeros.
            const std::size_t d = c == 0 ? 0 : (std::size_t{1} << (c - 1)) + in.take(c - 1);
            product_copy(out, symbol - 253u, d);
        }
    } catch (const BadHuffman&) {
        // Bad codes are found only in block headers, so output keeps every byte of the blocks
        // before it, with no cut to whole windows.
        outcome.bad_huffman = true;
    }
    // Runs after a bad code as well, counting the bits read up to the point where the code was
    // turned down.
    in.settle(in.position(), outcome);
    return outcome;
}

}  // namespace ovk_test
