// The decoders against the plain reference decoder of the tests, which
// reads one bit at a time and copies one byte at a time: on encoded data of
// many kinds and sizes, and on damaged data. Output, progress ticks, the
// bytes taken from the source and the compressed size left must all agree,
// wherever the main loop's margins end (near the end of the data, of a
// window half, of the entry's size), and whether the bytes come from memory
// or from a file through a stream.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "decode/decoders.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"
#include "reference_decoder.h"

namespace {

using decode_test::Bytes;
using decode_test::concat;
using decode_test::DecodeTest;
using decode_test::EntryInput;
using decode_test::first_bytes;
using decode_test::RecordingSink;
using decode_test::SourceKind;
using ovk_test::LzToken;

class AgainstReferenceTest : public DecodeTest {
protected:
    std::mt19937 random{2718};

    unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }

    // file is the archive from the entry's first byte on, after the bytes
    // before; the entry claims compressed_size bytes of it. The decoder must
    // do what the reference says: give its output, ticks, bytes taken and
    // compressed size left; or, where the reference meets a code that cannot
    // be used, stop with bad_huffman_code, having handed on the full window
    // halves decoded before it and nothing more. Returns whether it stopped.
    bool expect_as_reference(int method, const Bytes& file, uint32_t compressed_size,
                             uint32_t original_size, SourceKind kind = SourceKind::memory,
                             const Bytes& before = {}) {
        const ovk_test::ReferenceOutcome expected =
            ovk_test::reference_decode_as_product(method, file, compressed_size, original_size);
        EntryInput input(kind, concat({before, file}), before.size());
        RecordingSink sink;
        const auto result = decode_entry(method == 4 ? expand_method_4 : expand_methods_1_to_3,
                                         input, compressed_size, original_size, sink);
        const std::size_t full_halves = expected.output.size() / 26624;
        EXPECT_EQ(result.ticks, static_cast<int>(1 + full_halves));
        if (expected.bad_huffman) {
            EXPECT_EQ(result.status, Status::bad_huffman_code);
            EXPECT_TRUE(result.output == first_bytes(expected.output, 26624 * full_halves))
                << "sizes " << result.output.size() << " and " << 26624 * full_halves;
            return true;
        }
        EXPECT_EQ(result.status, Status::ok);
        EXPECT_TRUE(result.output == expected.output)
            << "sizes " << result.output.size() << " and " << expected.output.size();
        EXPECT_EQ(result.taken, static_cast<int64_t>(expected.taken));
        EXPECT_EQ(result.compressed_left, expected.compressed_left);
        return false;
    }

    // Text-like data: words from a small vocabulary, runs, short periods
    // and noise, so that matches of every length and reach occur.
    Bytes sample(std::size_t size) {
        Bytes data;
        while (data.size() < size) {
            switch (below(6)) {
                case 0:
                    data.insert(data.end(), 1 + below(300), static_cast<uint8_t>(below(256)));
                    break;
                case 1: {
                    const unsigned period = 1 + below(9);
                    const std::size_t from = data.size();
                    for (unsigned i = 0; i < period; ++i) {
                        data.push_back(static_cast<uint8_t>(below(256)));
                    }
                    for (unsigned i = 0, n = below(400); i < n; ++i) {
                        data.push_back(data[from + i % period]);
                    }
                    break;
                }
                case 2:
                    for (unsigned i = 0, n = below(200); i < n; ++i) {
                        data.push_back(static_cast<uint8_t>(below(256)));
                    }
                    break;
                default: {
                    static const char* const words[] = {"the ", "window ", "match ", "entry ",
                                                        "code ", "bits\n", "decoder ", "  "};
                    for (unsigned i = 0, n = below(40); i < n; ++i) {
                        for (const char* c = words[below(8)]; *c != 0; ++c) {
                            data.push_back(static_cast<uint8_t>(*c));
                        }
                    }
                    break;
                }
            }
        }
        data.resize(size);
        return data;
    }

    Bytes encode(int method, const Bytes& data) {
        if (method == 4) {
            return ovk_test::method4_encode(data);
        }
        ovk_test::LzhOptions options;
        options.block_size = below(4) == 0 ? 1 + below(3000) : ovk_test::kMaxBlockSize;
        return ovk_test::lzh_encode(data, options);
    }

    Bytes encode_tokens(int method, const std::vector<LzToken>& tokens,
                        const ovk_test::LzhOptions& options = {}) {
        return method == 4 ? ovk_test::method4_encode_tokens(tokens)
                           : ovk_test::lzh_encode_tokens(tokens, options);
    }

    // Random bytes after the data, which the decoder must leave alone
    // unless its bit rule reaches them.
    Bytes with_surplus(Bytes data) {
        for (unsigned i = 0, n = below(12); i < n; ++i) {
            data.push_back(static_cast<uint8_t>(random()));
        }
        return data;
    }
};

// Sizes at every margin of the main loop: tiny entries, a match's length
// before the end of a window half, the half itself, the whole buffer, and
// more.
TEST_F(AgainstReferenceTest, EncodedDataOfEverySizeAtTheMargins) {
    const uint32_t sizes[] = {0,     1,     2,     3,     7,     8,     9,     100,   255,
                              256,   257,   26367, 26368, 26369, 26623, 26624, 26625, 53247,
                              53248, 53249, 79872, 80001, 140000};
    for (int method : {1, 4}) {
        for (uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", size " << size);
            const Bytes data = sample(size);
            const Bytes compressed = encode(method, data);
            ASSERT_FALSE(expect_as_reference(method, with_surplus(compressed),
                                             static_cast<uint32_t>(compressed.size()), size));
            // The reference decoder gives the original back, too.
            EXPECT_TRUE(ovk_test::reference_decode(method, compressed, size) == data);
        }
    }
}

// Matches at every distance that changes the way of copying (overlapping
// the bytes being written, a word or a chunk apart, reaching before the
// entry, beyond the window) and of lengths about what one copy step moves, a
// last match running past the entry's size, and entries whose data ends
// inside the last word the reader would load. Every other
// round is skewed: runs of up to 8 literals, with values and match lengths
// drawn so that some codes are the longest there are, and short blocks, so
// that a run of literals decoded from one refill meets a long code, the end
// of a block or the end of the entry, and a match after such a run needs
// every bit of the second refill.
TEST_F(AgainstReferenceTest, HandMadeMatchesAndEndings) {
    // 0 with probability 1/2, 1 with 1/4, ... up to most.
    const auto geometric = [this](unsigned most) {
        return std::min(static_cast<unsigned>(std::countr_zero(static_cast<uint32_t>(random()))), most);
    };
    for (int method : {1, 4}) {
        const unsigned farthest = method == 4 ? 15871 : 40000;
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", round " << round);
            const bool skewed = round % 2 == 1;
            std::vector<LzToken> tokens;
            uint32_t produced = 0;
            while (produced < 60000u + below(3) * 20000u) {
                if (skewed) {
                    for (unsigned i = 0, n = below(9); i < n; ++i) {
                        tokens.push_back(LzToken::lit(static_cast<uint8_t>(geometric(255))));
                        ++produced;
                    }
                } else if (below(3) == 0) {
                    tokens.push_back(LzToken::lit(static_cast<uint8_t>(random())));
                    ++produced;
                    continue;
                }
                auto length = static_cast<uint16_t>(3 + below(254));
                if (skewed && below(4) != 0) {
                    length = static_cast<uint16_t>(below(2) == 0 ? 3 + geometric(253) : 256 - geometric(127));
                }
                unsigned distance = below(4) == 0 ? below(10) : below(farthest);
                if (below(8) == 0) {
                    // A source that overlaps the 16-byte chunks of a fast
                    // copy, and lengths about the 32 bytes one step copies.
                    distance = 13 + below(20);
                    length = static_cast<uint16_t>(15 + below(20));
                }
                if (below(8) == 0) {
                    distance = std::min(26623u, farthest) - below(2);  // the oldest bytes in reach
                }
                if (below(50) == 0) {
                    distance = produced + below(20);  // before the entry's first byte
                }
                tokens.push_back(LzToken::match(length, static_cast<uint16_t>(std::min(distance, farthest))));
                produced += length;
            }
            if (skewed) {
                for (unsigned i = 0, n = below(9); i < n; ++i) {
                    tokens.push_back(LzToken::lit(static_cast<uint8_t>(geometric(255))));
                    ++produced;
                }
            }
            ovk_test::LzhOptions options;
            options.block_size = skewed ? 1 + below(40) + below(2) * below(3000) : ovk_test::kMaxBlockSize;
            const Bytes compressed = encode_tokens(method, tokens, options);
            // The last match runs up to 255 bytes past a smaller size; a size
            // may also stop inside the last run of literals.
            const uint32_t size = produced - (tokens.back().is_match() ? below(tokens.back().length) : below(4));
            // The claimed size cuts the data at, and up to the reader's
            // margin of 16 bytes before, its end. Only a cut stream may read
            // a block header of zero bits, which no code comes from.
            const auto cut = static_cast<uint32_t>(compressed.size() - below(20));
            const bool refused = expect_as_reference(method, with_surplus(compressed), cut, size);
            EXPECT_FALSE(refused && cut == compressed.size());
        }
    }
}

// The longest codes back to back: literals and a match length of 16 bits
// each, and a distance of 16 bits with 15 extra bits, so that literals, a
// match and its distance after them take more bits than one refill gives.
TEST_F(AgainstReferenceTest, LongestCodesAfterRunsOfLiterals) {
    // A complete code: one length of each of 1 to 15 and two of 16.
    const auto longest_last = [](std::vector<uint8_t> lengths, std::initializer_list<int> symbols) {
        uint8_t length = 1;
        for (int symbol : symbols) {
            lengths[static_cast<std::size_t>(symbol)] = std::min<uint8_t>(length++, 16);
        }
        return lengths;
    };
    ovk_test::LzhOptions options;
    // Literals 'a' to 'o' take 1 to 15 bits, 'A' and the match of 256 bytes 16.
    options.litlen_lengths = longest_last(std::vector<uint8_t>(510),
                                          {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                           'l', 'm', 'n', 'o', 'A', 509});
    // Distances from 32,768 on (symbol 16) and of 0 (symbol 0) take 16 bits.
    options.distance_lengths = longest_last(std::vector<uint8_t>(17),
                                            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 16});
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<LzToken> tokens;
        uint32_t produced = 0;
        while (produced < 70000) {
            for (unsigned i = 0, n = below(5); i < n; ++i) {
                tokens.push_back(LzToken::lit(below(4) == 0 ? static_cast<uint8_t>('a' + below(15)) : 'A'));
                ++produced;
            }
            tokens.push_back(LzToken::match(256, static_cast<uint16_t>(32768 + below(32768))));
            produced += 256;
        }
        const Bytes compressed = encode_tokens(1, tokens, options);
        // Cut short, too, so that the main loop runs up to its input margin.
        const auto cut = static_cast<uint32_t>(compressed.size() - below(2) * below(24));
        const bool refused = expect_as_reference(1, with_surplus(compressed), cut, produced);
        EXPECT_FALSE(refused && cut == compressed.size());
    }
}

// Damaged data: flipped bits, a file that ends early, a compressed size
// too small, and bytes of noise. Codes that cannot be used stop the decoder.
TEST_F(AgainstReferenceTest, DamagedData) {
    int refused = 0;
    for (int round = 0; round < 120; ++round) {
        const int method = round % 2 == 0 ? 1 : 4;
        SCOPED_TRACE(testing::Message() << "method " << method << ", round " << round);
        const auto size = static_cast<uint32_t>(below(4) == 0 ? below(300) : below(70000));
        Bytes file = encode(method, sample(size));
        auto compressed_size = static_cast<uint32_t>(file.size());
        switch (round / 2 % 4) {
            case 0:
                for (unsigned i = 0, n = 1 + below(4); i < n && !file.empty(); ++i) {
                    file[below(static_cast<unsigned>(file.size()))] ^= static_cast<uint8_t>(1u << below(8));
                }
                break;
            case 1:
                file.resize(below(static_cast<unsigned>(file.size()) + 1));
                break;
            case 2:
                compressed_size = below(compressed_size + 1);
                file = with_surplus(file);
                break;
            default:
                for (auto& byte : file) {
                    byte = static_cast<uint8_t>(random());
                }
                break;
        }
        if (expect_as_reference(method, file, compressed_size, size)) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// The product's paths: the entry read through a host stream, beginning near
// the end of the stream's first buffer, so that its data runs across a
// refill, and read by position. Both give what memory gives, and stand where
// the next header begins; also when the entry's data is cut short by its
// size or by the end of the file.
TEST_F(AgainstReferenceTest, StreamAndFileGiveWhatMemoryGives) {
    enum Ending { surplus_after, size_short, file_short };
    for (int method : {1, 4}) {
        for (uint32_t size : {3000u, 90000u}) {
            for (Ending ending : {surplus_after, size_short, file_short}) {
                SCOPED_TRACE(testing::Message() << "method " << method << ", size " << size
                                                << ", ending " << ending);
                Bytes file = encode(method, sample(size));
                auto compressed_size = static_cast<uint32_t>(file.size());
                if (ending == surplus_after) {
                    file = with_surplus(file);
                } else if (ending == size_short) {
                    compressed_size -= 1 + below(20);
                } else {
                    file.resize(file.size() - 1 - below(20));
                }
                Bytes before(stream_buffer_size - 1 - below(compressed_size));
                for (auto& byte : before) {
                    byte = static_cast<uint8_t>(random());
                }
                for (SourceKind kind : decode_test::every_source_kind) {
                    SCOPED_TRACE(decode_test::source_kind_name(kind));
                    expect_as_reference(method, file, compressed_size, size, kind, before);
                }
            }
        }
    }
}

}  // namespace
