// Decoding in steps: a sink that asks to pause at block hand-overs, after
// every block or at random, with the decoding called on after each pause,
// must see exactly what one decoding without pauses gives its sink: the
// bytes, progress ticks and CRC, then the same status and bytes taken; over
// every kind of source, for stored entries, methods 1 to 3 and method 4,
// sound or damaged.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "decode/entry_decoding.h"
#include "decode_fixture.h"
#include "lzh_encoder.h"
#include "method4_encoder.h"

namespace {

using decode_test::Bytes;
using decode_test::EntryInput;
using decode_test::SourceKind;
using ovk_test::LzToken;

enum class Pauses { none, after_every_block, at_random };

// Keeps what it is handed, and asks for pauses as told.
class PausingSink final : public BlockSink {
public:
    PausingSink(Pauses pauses, uint32_t seed) : pauses_(pauses), random_(seed) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        log += 'w';
        output.insert(output.end(), buffer, buffer + count);
        crc.feed(buffer, count);
        ++blocks_this_call;
        const bool pause = pauses_ == Pauses::after_every_block || (pauses_ == Pauses::at_random && random_() % 3 == 0);
        return pause ? Status::suspended : Status::ok;
    }
    void tick_progress() override { log += 't'; }

    Bytes output;
    std::string log;
    Crc32 crc;
    int blocks_this_call = 0;

private:
    Pauses pauses_;
    std::mt19937 random_;
};

struct Outcome {
    Status status = Status::ok;
    Bytes output;
    std::string log;
    uint32_t crc = 0;
    uint64_t taken = 0;      // as the decoding tells it, on success
    int64_t delivered = 0;   // as the source shows it
    int calls = 0;           // of continue_entry_data
};

class InPausesTest : public decode_test::DecodeTest {
protected:
    std::mt19937 random{1618};

    unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }

    // Decodes the entry that begins entry_start bytes into file, at once
    // (Pauses::none) or in steps.
    Outcome decode_with(Pauses pauses, SourceKind kind, int method, const Bytes& file, std::size_t entry_start,
                        const CompressedEntry& entry) {
        EntryInput input(kind, file, entry_start);
        PausingSink sink(pauses, static_cast<uint32_t>(random()));
        leave_dirty_window_block();
        Outcome outcome;
        if (pauses == Pauses::none) {
            outcome.status = decode_entry_data(state, input.source(), method, entry, sink, outcome.taken);
        } else {
            outcome.status = begin_entry_data(state, input.source(), method, entry, sink);
            EXPECT_EQ(sink.blocks_this_call, 0) << "begin decodes nothing";
            if (outcome.status == Status::ok) {
                do {
                    sink.blocks_this_call = 0;
                    outcome.status = continue_entry_data(state, input.source(), sink, outcome.taken);
                    ++outcome.calls;
                    if (pauses == Pauses::after_every_block) {
                        EXPECT_LE(sink.blocks_this_call, 1) << "a pause waits for no further block";
                    }
                } while (outcome.status == Status::suspended);
            }
        }
        outcome.output = sink.output;
        outcome.log = sink.log;
        outcome.crc = sink.crc.value();
        outcome.delivered = input.taken();
        return outcome;
    }

    // Decodes the entry at once and in pauses of both kinds, over every kind
    // of source, and expects the same of each. Returns the outcome at once
    // over memory.
    Outcome expect_same_in_pauses(int method, const Bytes& file, std::size_t entry_start,
                                  const CompressedEntry& entry) {
        Outcome first;
        for (SourceKind kind : decode_test::every_source_kind) {
            SCOPED_TRACE(decode_test::source_kind_name(kind));
            const Outcome at_once = decode_with(Pauses::none, kind, method, file, entry_start, entry);
            if (kind == SourceKind::memory) {
                first = at_once;
            }
            for (Pauses pauses : {Pauses::after_every_block, Pauses::at_random}) {
                SCOPED_TRACE(pauses == Pauses::at_random ? "at random" : "after every block");
                const Outcome stepped = decode_with(pauses, kind, method, file, entry_start, entry);
                EXPECT_EQ(stepped.status, at_once.status);
                EXPECT_TRUE(stepped.output == at_once.output)
                    << "sizes " << stepped.output.size() << " and " << at_once.output.size();
                EXPECT_EQ(stepped.log, at_once.log);
                EXPECT_EQ(stepped.crc, at_once.crc);
                EXPECT_EQ(stepped.delivered, at_once.delivered);
                if (at_once.status == Status::ok) {
                    EXPECT_EQ(stepped.taken, at_once.taken);
                }
                if (pauses == Pauses::after_every_block && at_once.output.size() > 26624) {
                    EXPECT_GT(stepped.calls, 1) << "the decoding paused";
                }
            }
        }
        return first;
    }

    // Text-like bytes: words, runs and noise.
    Bytes sample(std::size_t size) {
        static const char* const words[] = {"pause ", "window ", "match ", "entry ", "block ", "sink\n"};
        Bytes data;
        while (data.size() < size) {
            const unsigned kind = below(4);
            if (kind == 0) {
                data.insert(data.end(), 1 + below(300), static_cast<uint8_t>(below(256)));
            } else if (kind == 1) {
                for (unsigned i = 0, n = below(100); i < n; ++i) {
                    data.push_back(static_cast<uint8_t>(random()));
                }
            } else {
                for (unsigned i = 0, n = below(30); i < n; ++i) {
                    for (const char* c = words[below(6)]; *c != 0; ++c) {
                        data.push_back(static_cast<uint8_t>(*c));
                    }
                }
            }
        }
        data.resize(size);
        return data;
    }

    Bytes encode(int method, const Bytes& data) {
        if (method == 0) {
            return data;
        }
        if (method == 4) {
            return ovk_test::method4_encode(data);
        }
        ovk_test::LzhOptions options;
        options.block_size = below(2) == 0 ? 1 + below(3000) : ovk_test::kMaxBlockSize;
        return ovk_test::lzh_encode(data, options);
    }
};

// Sizes about the window's halves, whose hand-overs are where a pause may
// fall: the entry may end with a full half or just after one; a stored
// entry's blocks lie on the archive's 4096-byte boundaries.
TEST_F(InPausesTest, EntriesOfManySizes) {
    const uint32_t sizes[] = {0, 1, 4096, 26623, 26624, 26625, 53248, 53249, 79872, 200000};
    for (int method : {0, 1, 4}) {
        for (uint32_t size : sizes) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", size " << size);
            const Bytes data = sample(size);
            const Bytes compressed = encode(method, data);
            const Bytes file = decode_test::concat({Bytes(777, 0x55), compressed, Bytes(9, 0xFF)});
            const Outcome outcome =
                expect_same_in_pauses(method, file, 777, {static_cast<uint32_t>(compressed.size()), size});
            EXPECT_EQ(outcome.status, Status::ok);
            EXPECT_TRUE(outcome.output == data);
        }
    }
}

// The last match runs past the entry's size, also across a hand-over: the
// size is reached inside it, before, at or after a half's end, so that the
// pause comes with the entry's bytes all decoded.
TEST_F(InPausesTest, LastMatchRunningPastTheSize) {
    struct Case {
        uint32_t match_start;  // where the last match of 256 bytes begins
        uint32_t size;
    };
    const Case cases[] = {
        {26624 - 100, 26624 - 10}, {26624 - 100, 26624}, {26624 - 100, 26624 + 10},
        {53248 - 256, 53248 - 1},  {60000, 60001},
    };
    for (int method : {1, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", match at " << c.match_start
                                            << ", size " << c.size);
            std::vector<LzToken> tokens;
            uint32_t produced = 0;
            while (produced < c.match_start) {
                const uint32_t left = c.match_start - produced;
                if (produced < 1000 || left < 3) {
                    tokens.push_back(LzToken::lit(static_cast<uint8_t>(produced % 251)));
                    ++produced;
                } else {
                    const auto length = static_cast<uint16_t>(left < 200 ? left : 3 + below(198));
                    tokens.push_back(LzToken::match(length, static_cast<uint16_t>(below(999))));
                    produced += length;
                }
            }
            tokens.push_back(LzToken::match(256, 500));
            // Bytes the size claims beyond the data, so that the bytes
            // taken show where the decoder's bits stood at the end.
            const Bytes compressed = decode_test::concat(
                {method == 4 ? ovk_test::method4_encode_tokens(tokens) : ovk_test::lzh_encode_tokens(tokens),
                 Bytes(20, 0xFF)});
            const Outcome outcome =
                expect_same_in_pauses(method, compressed, 0, {static_cast<uint32_t>(compressed.size()), c.size});
            EXPECT_LT(outcome.taken, compressed.size());
            EXPECT_EQ(outcome.status, Status::ok);
            EXPECT_EQ(outcome.output.size(), c.match_start + 256u) << "the last match goes out whole";
        }
    }
}

// Damaged data: flipped bits in methods 1 to 3 (a code that cannot be used
// stops the decoding, with the halves decoded before it handed on), data
// that ends early (a read error for a stored entry, zeros for the others),
// and a size too small.
TEST_F(InPausesTest, DamagedEntriesStopWhereTheyStopAtOnce) {
    int bad_codes = 0;
    int read_errors = 0;
    for (int round = 0; round < 30; ++round) {
        const int method = round % 3 == 0 ? 0 : (round % 3 == 1 ? 1 : 4);
        SCOPED_TRACE(testing::Message() << "method " << method << ", round " << round);
        const uint32_t size = 30000 + below(150000);
        Bytes file = encode(method, sample(size));
        auto compressed_size = static_cast<uint32_t>(file.size());
        switch (round / 3 % 3) {
            case 0:
                // Past the first quarter, so that halves go out before.
                for (unsigned i = 0, n = 1 + below(4); i < n; ++i) {
                    const auto quarter = static_cast<unsigned>(file.size() / 4);
                    file[quarter + below(3 * quarter)] ^= static_cast<uint8_t>(1u << below(8));
                }
                break;
            case 1:
                file.resize(file.size() / 2 + below(static_cast<unsigned>(file.size() / 2)));
                break;
            default:
                compressed_size = below(compressed_size);
                break;
        }
        const Outcome outcome = expect_same_in_pauses(method, file, 0, {compressed_size, size});
        bad_codes += outcome.status == Status::bad_huffman_code ? 1 : 0;
        read_errors += outcome.status == Status::read_error ? 1 : 0;
    }
    EXPECT_GT(bad_codes, 1);
    EXPECT_GT(read_errors, 1);
}

}  // namespace
