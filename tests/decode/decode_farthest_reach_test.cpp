// Matches at the farthest reach of each decoder, and one byte nearer: from
// 26,624 and 26,623 bytes back for methods 1 to 3 (the whole history; 26,625
// back is beyond it and gives zeros), from 15,872 and 15,871 back for
// method 4 (its farthest distance). Each is decoded once well inside a half
// of the window, where the fast stretch takes it, and once in the last 256
// bytes before the half's end, where every symbol goes the careful way.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::DecodeTest;
using decode_test::Decoder;
using ovk_test::LzToken;

using FarthestReachTest = DecodeTest;

// Where the matches start: in the window's second half, far from its end,
// and within the last 256 bytes before that end (53,248).
constexpr uint32_t fast_stretch_position = 26624 + 150;
constexpr uint32_t careful_position = 53248 - 200;

// Literals that differ from their neighbours and from 0, so that a match
// from one byte too far or too near, or a source read as zeros, shows.
uint8_t literal_at(std::size_t position) { return static_cast<uint8_t>(1 + position % 251); }

void put_literals_up_to(std::size_t position, std::vector<LzToken>& tokens, Bytes& expected) {
    while (expected.size() < position) {
        const uint8_t byte = literal_at(expected.size());
        tokens.push_back(LzToken::lit(byte));
        expected.push_back(byte);
    }
}

// From position on, `count` matches, each reaching `back` bytes back from
// where it starts, of 20 and 100 bytes in turn (what one copy step moves,
// and more), the first after no literal, each later one after one literal
// more: so their codes start at many places in the decoder's bits. The bytes
// expected grow alike: a source more than 26,624 bytes back lies beyond the
// history and reads as zeros. Returns where the matches end.
std::size_t put_far_matches(uint32_t position, uint32_t back, int count, std::vector<LzToken>& tokens,
                            Bytes& expected) {
    put_literals_up_to(position, tokens, expected);
    for (int i = 0; i < count; ++i) {
        put_literals_up_to(expected.size() + static_cast<std::size_t>(i), tokens, expected);
        const uint16_t length = i % 2 == 0 ? 20 : 100;
        tokens.push_back(LzToken::match(length, static_cast<uint16_t>(back - 1)));
        for (uint16_t j = 0; j < length; ++j) {
            expected.push_back(back <= 26624 ? expected[expected.size() - back] : 0);
        }
    }
    return expected.size();
}

TEST_F(FarthestReachTest, MatchesFromTheWholeHistoryBackAndOneByteNearer) {
    struct Case {
        int method;
        uint32_t back;
    };
    for (const Case& c : {Case{1, 26624}, Case{1, 26623}, Case{1, 26625}, Case{4, 15872}, Case{4, 15871}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", " << c.back << " bytes back");
        std::vector<LzToken> tokens;
        Bytes expected;
        struct Stretch {
            const char* path;
            std::size_t start;
            std::size_t end;
        };
        Stretch stretches[2] = {{"the fast stretch", fast_stretch_position, 0},
                                {"the careful path", careful_position, 0}};
        stretches[0].end = put_far_matches(fast_stretch_position, c.back, 16, tokens, expected);
        stretches[1].end = put_far_matches(careful_position, c.back, 2, tokens, expected);
        // Input after the last match, so that no stretch before it is cut
        // short by the data's end.
        put_literals_up_to(expected.size() + 64, tokens, expected);
        const Bytes data =
            c.method == 4 ? ovk_test::method4_encode_tokens(tokens) : ovk_test::lzh_encode_tokens(tokens);
        const Decoder decoder = c.method == 4 ? expand_method_4 : expand_methods_1_to_3;
        const auto result = decode(decoder, data, expected.size());
        EXPECT_EQ(result.status, Status::ok);
        ASSERT_EQ(result.output.size(), expected.size());
        for (const Stretch& stretch : stretches) {
            const auto begin = static_cast<std::ptrdiff_t>(stretch.start);
            const auto end = static_cast<std::ptrdiff_t>(stretch.end);
            const auto wrong = std::mismatch(result.output.begin() + begin, result.output.begin() + end,
                                             expected.begin() + begin);
            EXPECT_TRUE(wrong.first == result.output.begin() + end)
                << "the matches through " << stretch.path << " (" << stretch.start << " to " << stretch.end
                << ") go wrong at " << wrong.first - result.output.begin();
        }
        EXPECT_TRUE(result.output == expected) << "the output differs elsewhere too";
    }
}

}  // namespace
