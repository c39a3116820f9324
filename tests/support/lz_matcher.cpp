/*
 * Parses bytes into literals and back-references, and expands such a token list back into bytes.
 * find_lz_tokens walks the input once, asking HashChains for the longest earlier match before it
 * inserts the current position. That order matters: a position inserted first would find itself as
 * a candidate at distance zero. expand_lz_tokens needs no chains, since a token's distance counts
 * back from the end of the output so far.
 */
#include "lz_matcher.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ovk_test {

namespace {

constexpr int kHashBits = 16;
constexpr std::size_t kMinHashed = 3;

// Reads three bytes, so the caller must make sure that pos + 2 is inside the data.
std::uint32_t hash_at(std::span<const std::uint8_t> data, std::size_t pos) {
    const std::uint32_t key = static_cast<std::uint32_t>(data[pos]) << 16 |
                              static_cast<std::uint32_t>(data[pos + 1]) << 8 | data[pos + 2];
    // The product wraps modulo 2^32 and the shift keeps its top 16 bits, so the result is a valid
    // index into the 65,536 entries of head_.
    return (key * 2654435761u) >> (32 - kHashBits);
}

// Hash chains over all positions inserted so far: `head` holds the latest
// position per hash, `previous` the one inserted before each position.
class HashChains {
public:
    explicit HashChains(std::span<const std::uint8_t> data)
        : data_(data), head_(std::size_t{1} << kHashBits, kNone), previous_(data.size(), kNone) {}

    void insert(std::size_t pos) {
        // The last two positions have no full three-byte key, so they stay out of the chains.
        if (pos + kMinHashed > data_.size()) {
            return;
        }
        const std::uint32_t h = hash_at(data_, pos);
        previous_[pos] = head_[h];
        head_[h] = static_cast<std::int64_t>(pos);
    }

    // Longest match for `pos` among the chained candidates; length 0 if none.
    std::pair<std::size_t, std::size_t> longest_match(std::size_t pos, const LzMatchLimits& limits) const {
        std::size_t best_length = 0;
        std::size_t best_back = 0;
        if (pos + kMinHashed > data_.size()) {
            return {0, 0};
        }
        const std::size_t max_length = std::min(limits.max_length, data_.size() - pos);
        std::int64_t candidate = head_[hash_at(data_, pos)];
        for (int tries = 0; candidate != kNone && tries < limits.chain_limit; ++tries) {
            const auto from = static_cast<std::size_t>(candidate);
            const std::size_t back = pos - from;
            // Chains run from the newest position to older ones, so once one candidate is too far
            // back, the rest are too.
            if (back > limits.max_back) {
                break;
            }
            // Different keys can share a hash, so the comparison starts at the first byte; a
            // collision merely yields a short length.
            const std::size_t length = common_prefix(from, pos, max_length);
            // Strictly greater, so among equal lengths the nearest candidate, seen first, is kept.
            if (length > best_length) {
                best_length = length;
                best_back = back;
                if (length == max_length) {
                    break;
                }
            }
            candidate = previous_[from];
        }
        return {best_length, best_back};
    }

private:
    // How many bytes from `earlier` on equal those from `pos` on, up to `limit`.
    // Plain pointers: this is the matcher's inner loop.
    std::size_t common_prefix(std::size_t earlier, std::size_t pos, std::size_t limit) const {
        const std::uint8_t* a = data_.data() + earlier;
        const std::uint8_t* b = data_.data() + pos;
        std::size_t length = 0;
        // The earlier run may overlap pos, which is how a repeated byte becomes one long match.
        while (length < limit && a[length] == b[length]) {
            ++length;
        }
        return length;
    }

    static constexpr std::int64_t kNone = -1;
    std::span<const std::uint8_t> data_;
    std::vector<std::int64_t> head_;
    std::vector<std::int64_t> previous_;
};

}  // namespace

std::vector<LzToken> find_lz_tokens(std::span<const std::uint8_t> data, const LzMatchLimits& limits) {
    // The lookup key is three bytes, so shorter matches cannot be searched for; 65,536 is the
    // largest step back whose value minus one fits in 16 bits.
    if (limits.min_length < kMinHashed || limits.max_length > 256 || limits.max_back > 65536) {
        throw std::invalid_argument("find_lz_tokens: limits out of range");
    }
    std::vector<LzToken> tokens;
    HashChains chains(data);
    std::size_t pos = 0;
    while (pos < data.size()) {
        const auto [length, back] = chains.longest_match(pos, limits);
        if (length >= limits.min_length) {
            tokens.push_back(LzToken::match(static_cast<std::uint16_t>(length),
                                            static_cast<std::uint16_t>(back - 1)));
            // Each covered position is inserted, so a later match can start in the middle of this
            // one.
            for (std::size_t i = 0; i < length; ++i) {
                chains.insert(pos + i);
            }
            pos += length;
        } else {
            tokens.push_back(LzToken::lit(data[pos]));
            chains.insert(pos);
            ++pos;
        }
    }
    return tokens;
}

std::vector<LzToken> literal_tokens(std::span<const std::uint8_t> data) {
    std::vector<LzToken> tokens;
    tokens.reserve(data.size());
    for (std::uint8_t byte : data) {
        tokens.push_back(LzToken::lit(byte));
    }
    return tokens;
}

Bytes expand_lz_tokens(std::span<const LzToken> tokens) {
    Bytes out;
    for (const LzToken& token : tokens) {
        if (!token.is_match()) {
            out.push_back(token.literal);
            continue;
        }
        const std::size_t back = std::size_t{token.distance} + 1;
        if (back > out.size()) {
            throw std::invalid_argument("expand_lz_tokens: match reaches before the first byte");
        }
        // The index follows the growing output, so a match can read bytes it has just written:
        // after "a", back 1 and length 3 give "aaaa".
        for (std::size_t i = 0; i < token.length; ++i) {
            out.push_back(out[out.size() - back]);
        }
    }
    return out;
}

}  // namespace ovk_test
