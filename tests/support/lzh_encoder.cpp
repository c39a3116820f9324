/*
 * Encodes LZ tokens as a bit stream of blocks, each sending its own prefix codes ahead of its
 * symbols. lzh_encode parses bytes into tokens, lzh_encode_tokens slices them into blocks, and
 * write_block counts symbols, chooses three codes and writes everything to one shared BitWriter.
 * The code-length code is chosen last but written first, because it encodes the description of the
 * literal/length code. Lengths come from the options when forced there, otherwise from a
 * depth-limited Huffman construction, and canonical_codes turns them into bit patterns.
 */
#include "lzh_encoder.h"

#include <algorithm>
#include <bit>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>

namespace ovk_test {

namespace {

// A prefix code as one block sends it: either the one-symbol form, whose
// symbol costs no bits, or a full list of lengths with their canonical codes.
struct BlockCode {
    // When this is set, both vectors stay empty, so it has to be tested before a length is looked
    // up.
    std::optional<std::uint16_t> single_symbol;
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
};

BlockCode single_symbol_code(std::uint16_t symbol) {
    BlockCode code;
    code.single_symbol = symbol;
    return code;
}

BlockCode full_code(std::vector<std::uint8_t> lengths) {
    BlockCode code;
    // The codes are computed before the lengths are moved away.
    code.codes = canonical_codes(lengths);
    code.lengths = std::move(lengths);
    return code;
}

// Number of leading entries up to and including the last non-zero length.
std::size_t described_count(std::span<const std::uint8_t> lengths) {
    // Lengths {2, 0, 1, 0, 0} give 3: inner zeros count, trailing ones do not. An all-zero list
    // gives 0.
    std::size_t count = lengths.size();
    while (count > 0 && lengths[count - 1] == 0) {
        --count;
    }
    return count;
}

// Leaf depths of a Huffman tree over the used symbols, as a count per depth.
std::vector<int> huffman_depth_counts(std::span<const std::uint32_t> frequencies,
                                      const std::vector<std::size_t>& used) {
    struct Node {
        // 64 bits wide, so that sums of 32-bit frequencies do not overflow.
        std::uint64_t weight;
        // Index into `parent`: leaves come first in the order of `used`, joined nodes follow as
        // they are created.
        std::size_t index;
    };
    // priority_queue keeps the greatest element on top, so this reversed order brings up the
    // lightest node. Ties go to the lower index, which makes the result repeatable.
    auto heavier = [](const Node& a, const Node& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
    };
    std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
    std::vector<std::size_t> parent(used.size(), 0);
    for (std::size_t i = 0; i < used.size(); ++i) {
        queue.push(Node{frequencies[used[i]], i});
    }
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        const std::size_t joined = parent.size();
        parent.push_back(0);
        parent[a.index] = joined;
        parent[b.index] = joined;
        queue.push(Node{a.weight + b.weight, joined});
    }
    // The last node joined is the root. This needs at least two used symbols, which
    // limited_code_lengths ensures by returning early for none or one.
    const std::size_t root = parent.size() - 1;
    // With n leaves the depth is at most n - 1, so the depth always fits as an index. Weights 1,
    // 1, 2, 4 give depths 3, 3, 2, 1 and so counts {0, 1, 1, 2, 0}.
    std::vector<int> counts(used.size() + 1, 0);
    for (std::size_t leaf = 0; leaf < used.size(); ++leaf) {
        std::size_t depth = 0;
        for (std::size_t node = leaf; node != root; node = parent[node]) {
            ++depth;
        }
        ++counts[depth];
    }
    return counts;
}

// Moves every leaf deeper than max_bits up, keeping the code complete: two
// sibling leaves at depth i become one leaf at i - 1, and a leaf at a
// shallower depth j is split into two at j + 1 to make room for the second.
void limit_depth_counts(std::vector<int>& counts, int max_bits) {
    // Deepest level first, since each step leaves one leaf at i - 1 that the next pass may have to
    // move again. With max_bits 2, counts {0, 1, 1, 2, 0} become {0, 0, 4, 0, 0}: the pair at
    // depth 3 goes, and the leaf at depth 1 is split.
    for (int i = static_cast<int>(counts.size()) - 1; i > max_bits; --i) {
        auto at = [&counts](int depth) -> int& { return counts[static_cast<std::size_t>(depth)]; };
        while (at(i) > 0) {
            // The scan finds a leaf because the caller has checked that the symbols fit in
            // 2^max_bits codes; if every leaf were at i - 1 or deeper, there would be more of them
            // than that.
            int j = i - 2;
            while (at(j) == 0) {
                --j;
            }
            at(i) -= 2;
            at(i - 1) += 1;
            at(j + 1) += 2;
            at(j) -= 1;
        }
    }
}

void write_length_field(BitWriter& out, std::uint8_t length) {
    if (length > 20) {
        throw std::invalid_argument("length field above 20");
    }
    // Lengths 0 to 6 fit in three bits. From 7 on, 111 is followed by length - 7 one bits and a
    // closing 0, so 9 is written as 111110.
    if (length < 7) {
        out.put_bits(length, 3);
        return;
    }
    out.put_bits(7, 3);
    for (int i = 7; i < length; ++i) {
        out.put_bit(true);
    }
    out.put_bit(false);
}

void put_symbol(BitWriter& out, const BlockCode& code, std::uint16_t symbol) {
    if (code.single_symbol) {
        // This form writes no bits, so a different symbol would vanish from the stream unnoticed.
        if (symbol != *code.single_symbol) {
            throw std::logic_error("symbol outside a one-symbol code");
        }
        return;
    }
    // at() rejects a symbol beyond the table, which also covers the plain index into `codes`
    // below, as both vectors have the same size.
    const std::uint8_t length = code.lengths.at(symbol);
    // Forced lengths can leave out a symbol the block needs; writing zero bits for it would
    // silently drop it.
    if (length == 0) {
        throw std::invalid_argument("symbol " + std::to_string(symbol) + " has no code");
    }
    out.put_bits(code.codes[symbol], length);
}

void write_code_length_items(BitWriter& out, std::span<const CodeLengthItem> items, const BlockCode& code_length_code) {
    for (const CodeLengthItem& item : items) {
        put_symbol(out, code_length_code, item.symbol);
        // Symbols 1 and 2 are zero runs whose lengths follow as raw bits; the other symbols stand
        // alone.
        if (item.symbol == 1) {
            out.put_bits(item.extra, 4);
        } else if (item.symbol == 2) {
            out.put_bits(item.extra, 9);
        }
    }
}

void write_small_block_code(BitWriter& out, const BlockCode& code, bool zero_run_after_third) {
    // Both forms open with a 5-bit count, and a count of 0 announces the one-symbol form.
    if (code.single_symbol) {
        write_single_symbol_code(out, *code.single_symbol, 5);
    } else {
        write_small_code(out, code.lengths, zero_run_after_third);
    }
}

void check_forced_lengths(const std::vector<std::uint8_t>& lengths, std::size_t symbol_count, const char* name) {
    // The list must cover the whole alphabet, because symbols index it directly.
    if (lengths.size() != symbol_count) {
        throw std::invalid_argument(std::string(name) + ": wrong number of forced lengths");
    }
    for (std::uint8_t length : lengths) {
        if (length > kMaxCodeBits) {
            throw std::invalid_argument(std::string(name) + ": forced length above 16");
        }
    }
}

// The code a block sends for these symbol frequencies: the forced lengths
// if given, else the one-symbol form for zero or one used symbols, else an
// optimal code limited to 16 bits.
BlockCode choose_code(std::span<const std::uint32_t> frequencies,
                      const std::optional<std::vector<std::uint8_t>>& forced, const char* name) {
    // Forced lengths win even when the block uses one symbol or none, so the one-symbol form is
    // not chosen then.
    if (forced) {
        check_forced_lengths(*forced, frequencies.size(), name);
        return full_code(*forced);
    }
    std::vector<std::uint16_t> used;
    for (std::size_t s = 0; s < frequencies.size(); ++s) {
        if (frequencies[s] != 0) {
            used.push_back(static_cast<std::uint16_t>(s));
        }
    }
    // A block of literals alone uses no distance symbol; it still has to send a distance code, so
    // symbol 0 is named and then never written.
    if (used.size() <= 1) {
        return single_symbol_code(used.empty() ? std::uint16_t{0} : used.front());
    }
    return full_code(limited_code_lengths(frequencies, kMaxCodeBits));
}

void check_token(const LzToken& token) {
    // The bounds keep length + 253 within 256 to 509, clear of the literal symbols.
    if (token.is_match() && (token.length < 3 || token.length > 256)) {
        throw std::invalid_argument("match length must be 3 to 256");
    }
}

void write_block_size(BitWriter& out, std::size_t size) {
    // A full block is sent as 0. That value is free, because lzh_encode_tokens makes no empty
    // blocks.
    out.put_bits(size == kMaxBlockSize ? 0u : static_cast<std::uint32_t>(size), 16);
}

void write_block(BitWriter& out, std::span<const LzToken> block, const LzhOptions& options) {
    std::vector<std::uint32_t> litlen_frequencies(kLitLenSymbols, 0);
    std::vector<std::uint32_t> distance_frequencies(kDistanceSymbols, 0);
    for (const LzToken& token : block) {
        // Must come before the counting, which uses the length as an index.
        check_token(token);
        if (token.is_match()) {
            // Literals take symbols 0 to 255 and match lengths continue from there: length 3 is
            // symbol 256, length 256 is symbol 509.
            ++litlen_frequencies[token.length + 253u];
            ++distance_frequencies[distance_code(token.distance).symbol];
        } else {
            ++litlen_frequencies[token.literal];
        }
    }
    const BlockCode litlen = choose_code(litlen_frequencies, options.litlen_lengths, "literal/length code");
    const BlockCode distance = choose_code(distance_frequencies, options.distance_lengths, "distance code");

    std::vector<CodeLengthItem> items;
    // In the one-symbol form there are no lengths to describe. The items stay empty, yet a
    // code-length code is still chosen and written.
    if (!litlen.single_symbol) {
        items = describe_litlen_lengths(litlen.lengths);
    }
    std::vector<std::uint32_t> code_length_frequencies(kCodeLengthSymbols, 0);
    for (const CodeLengthItem& item : items) {
        ++code_length_frequencies[item.symbol];
    }
    const BlockCode code_length =
        choose_code(code_length_frequencies, options.code_length_lengths, "code-length code");

    write_block_size(out, block.size());
    write_small_block_code(out, code_length, true);
    if (litlen.single_symbol) {
        write_single_symbol_code(out, *litlen.single_symbol, 9);
    } else {
        // This count and the items both stop at the last non-zero length, so together the items
        // cover exactly this many entries.
        out.put_bits(static_cast<std::uint32_t>(described_count(litlen.lengths)), 9);
        write_code_length_items(out, items, code_length);
    }
    write_small_block_code(out, distance, false);

    // Second pass over the same tokens. It must derive the same symbols as the counting pass, or
    // put_symbol meets one without a code.
    for (const LzToken& token : block) {
        if (!token.is_match()) {
            put_symbol(out, litlen, token.literal);
            continue;
        }
        put_symbol(out, litlen, static_cast<std::uint16_t>(token.length + 253u));
        const DistanceCode code = distance_code(token.distance);
        put_symbol(out, distance, code.symbol);
        // The extra bits follow their distance symbol directly and are sent raw, outside the
        // prefix code.
        out.put_bits(code.extra, code.extra_bits);
    }
}

}  // namespace

std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint32_t> frequencies, int max_bits) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    std::vector<std::size_t> used;
    for (std::size_t s = 0; s < frequencies.size(); ++s) {
        if (frequencies[s] != 0) {
            used.push_back(s);
        }
    }
    if (used.empty()) {
        return lengths;
    }
    // A lone leaf would sit at depth 0 and get no code, so it is given one bit.
    if (used.size() == 1) {
        lengths[used.front()] = 1;
        return lengths;
    }
    // Codes of at most max_bits bits can tell apart at most 2^max_bits symbols; limit_depth_counts
    // relies on this check.
    if (max_bits < 1 || max_bits > kMaxCodeBits || used.size() > (std::size_t{1} << max_bits)) {
        throw std::invalid_argument("limited_code_lengths: too many symbols for the length limit");
    }
    std::vector<int> counts = huffman_depth_counts(frequencies, used);
    limit_depth_counts(counts, max_bits);

    // The most frequent symbols take the shortest lengths.
    std::stable_sort(used.begin(), used.end(),
                     [&](std::size_t a, std::size_t b) { return frequencies[a] > frequencies[b]; });
    // The counts add up to the number of used symbols, so `next` stops exactly at the end of the
    // sorted list.
    std::size_t next = 0;
    for (std::size_t length = 1; length < counts.size(); ++length) {
        for (int k = 0; k < counts[length]; ++k) {
            lengths[used[next++]] = static_cast<std::uint8_t>(length);
        }
    }
    return lengths;
}

std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths) {
    std::uint32_t count[kMaxCodeBits + 1] = {};
    for (std::uint8_t length : lengths) {
        if (length > kMaxCodeBits) {
            throw std::invalid_argument("canonical_codes: length above 16");
        }
        ++count[length];
    }
    // First code of each length: codes of one length are consecutive in symbol order, and the next
    // length continues after them with a 0 appended. Lengths {2, 1, 3, 3} give first codes 0, 2
    // and 6, hence the codes 10, 0, 110 and 111.
    std::uint32_t next[kMaxCodeBits + 1] = {};
    for (int length = 2; length <= kMaxCodeBits; ++length) {
        next[length] = (next[length - 1] + count[length - 1]) << 1;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) {
            codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++ & 0xFFFFu);
        }
    }
    return codes;
}

void write_small_code(BitWriter& out, std::span<const std::uint8_t> lengths, bool zero_run_after_third) {
    const std::size_t count = described_count(lengths);
    // A count of 0 is taken by the one-symbol form, and 31 is the most that 5 bits hold.
    if (count == 0 || count > 31) {
        throw std::invalid_argument("write_small_code: needs 1 to 31 described lengths");
    }
    out.put_bits(static_cast<std::uint32_t>(count), 5);
    std::size_t i = 0;
    while (i < count) {
        write_length_field(out, lengths[i]);
        ++i;
        // After the third length, a 2-bit field tells how many zero lengths are skipped. For {3,
        // 2, 1, 0, 0, 4} it holds 2 and writing resumes at the 4. The field is present even if
        // nothing is skipped or exactly three lengths are described.
        if (zero_run_after_third && i == 3) {
            std::size_t zeros = 0;
            while (zeros < 3 && i + zeros < count && lengths[i + zeros] == 0) {
                ++zeros;
            }
            out.put_bits(static_cast<std::uint32_t>(zeros), 2);
            i += zeros;
        }
    }
}

void write_single_symbol_code(BitWriter& out, std::uint16_t symbol, int count_bits) {
    // The zero count sets this form apart from a full list, which has at least one described
    // length.
    out.put_bits(0, count_bits);
    out.put_bits(symbol, count_bits);
}

std::vector<CodeLengthItem> describe_litlen_lengths(std::span<const std::uint8_t> litlen_lengths) {
    const std::size_t count = described_count(litlen_lengths);
    std::vector<CodeLengthItem> items;
    std::size_t i = 0;
    while (i < count) {
        if (litlen_lengths[i] != 0) {
            if (litlen_lengths[i] > kMaxCodeBits) {
                throw std::invalid_argument("describe_litlen_lengths: length above 16");
            }
            // Symbols 0 to 2 are taken by zero lengths, so a real length is shifted up by 2:
            // length 5 becomes symbol 7.
            items.push_back({static_cast<std::uint8_t>(litlen_lengths[i] + 2), 0});
            ++i;
            continue;
        }
        std::size_t zeros = 0;
        while (i + zeros < count && litlen_lengths[i + zeros] == 0) {
            ++zeros;
        }
        i += zeros;
        // Symbol 2 covers 20 to 531 zeros, symbol 1 covers 3 to 18, and symbol 0 a single one. A
        // run of 25 becomes {2, 5}; a run of 19 fits neither range and is split into {1, 15} and
        // {0, 0}.
        while (zeros > 0) {
            std::size_t taken = 1;
            if (zeros >= 20) {
                taken = std::min<std::size_t>(zeros, 531);
                items.push_back({2, static_cast<std::uint16_t>(taken - 20)});
            } else if (zeros >= 3) {
                taken = std::min<std::size_t>(zeros, 18);
                items.push_back({1, static_cast<std::uint16_t>(taken - 3)});
            } else {
                items.push_back({0, 0});
            }
            zeros -= taken;
        }
    }
    return items;
}

void write_litlen_lengths(BitWriter& out, std::span<const std::uint8_t> litlen_lengths,
                          std::span<const std::uint8_t> code_length_lengths) {
    const std::size_t count = described_count(litlen_lengths);
    if (count == 0 || count > 511) {
        throw std::invalid_argument("write_litlen_lengths: needs 1 to 511 described lengths");
    }
    out.put_bits(static_cast<std::uint32_t>(count), 9);
    const std::vector<CodeLengthItem> items = describe_litlen_lengths(litlen_lengths);
    // The given lengths are used as a full code, so they must provide a code for each item symbol,
    // or put_symbol throws.
    write_code_length_items(out, items, full_code({code_length_lengths.begin(), code_length_lengths.end()}));
}

DistanceCode distance_code(std::uint16_t distance) {
    // Handled apart because the width would be 0 and the shift below negative.
    if (distance == 0) {
        return {};
    }
    // The symbol is the bit width, and the bits below the leading 1 become the extra bits:
    // distance 5 is 101, so symbol 3 with extra value 1 in 2 bits.
    const int width = std::bit_width(distance);
    return DistanceCode{static_cast<std::uint8_t>(width),
                        static_cast<std::uint16_t>(distance - (1u << (width - 1))), width - 1};
}

Bytes lzh_encode_tokens(std::span<const LzToken> tokens, const LzhOptions& options) {
    // A size of 0 would also keep the loop below from advancing.
    if (options.block_size < 1 || options.block_size > kMaxBlockSize) {
        throw std::invalid_argument("block size must be 1 to 65,536 symbols");
    }
    BitWriter out;
    // Ten tokens with block size 4 make blocks of 4, 4 and 2. A new block starts at the next bit,
    // not at a byte boundary, and no tokens give an empty result.
    for (std::size_t start = 0; start < tokens.size(); start += options.block_size) {
        const std::size_t size = std::min(options.block_size, tokens.size() - start);
        write_block(out, tokens.subspan(start, size), options);
    }
    return out.bytes();
}

Bytes lzh_encode(std::span<const std::uint8_t> data, const LzhOptions& options) {
    LzMatchLimits limits;
    // The length limits keep their defaults of 3 and 256, the same range check_token accepts.
    limits.max_back = kLzhWindowSize;
    const std::vector<LzToken> tokens = options.matching ? find_lz_tokens(data, limits) : literal_tokens(data);
    return lzh_encode_tokens(tokens, options);
}

}  // namespace ovk_test
