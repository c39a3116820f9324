// A job's entries decoded on a worker thread and handed back, entry by
// entry, to the thread that writes: every byte in order, the progress ticks
// where the decoder gave them, each entry's CRC and result; the worker's wait
// while the ring is full, and what ends it (a released piece, skip, cancel);
// the pieces of entries passed over. Every scenario runs under a deadline,
// so that a lost wake-up fails at once as a deadlock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entries/decode_job.h"
#include "entries/decoder_pool.h"
#include "ovk_writer.h"
#include "scratch.h"
#include "status_names.h"
#include "unit_helpers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr auto deadline = 5000ms;
// Time enough for a worker that does not wait to have decoded its entries.
constexpr auto settle_time = 100ms;

// Text-like bytes that compress, in which no stretch repeats exactly.
Bytes sample(std::size_t size, unsigned seed) {
    static const char* const words[] = {"entry ", "ring ", "piece ", "worker ", "\n", "tick ", "job "};
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        for (const char* c = words[random() % 7]; *c != '\0'; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(*c));
        }
        bytes.push_back(static_cast<std::uint8_t>('0' + random() % 10));
    }
    bytes.resize(size);
    return bytes;
}

struct TestEntry {
    Bytes plain;
    int method = 1;
    Bytes data;  // compressed

    TestEntry(std::size_t size, int entry_method, unsigned seed)
        : plain(sample(size, seed)), method(entry_method), data(ovk_test::compress(plain, entry_method)) {}

    HeaderInfo header() const {
        HeaderInfo header;
        header.method = method;
        header.compressed_size = static_cast<std::uint32_t>(data.size());
        header.original_size = static_cast<std::uint32_t>(plain.size());
        return header;
    }
};

// A job of entries read ahead into memory, as the parallel pass makes one.
// carry_bytes: the bytes come back (extraction), else only ticks (test).
std::unique_ptr<DecodeJob> job_in_memory(const std::vector<TestEntry>& entries, bool carry_bytes) {
    auto job = std::make_unique<DecodeJob>(nullptr, carry_bytes ? Carry::bytes : Carry::nothing);
    int64_t data_start = 100;
    for (const TestEntry& entry : entries) {
        job->add_entry(entry.header(), data_start, entry.data.data(), entry.data.size());
        data_start += static_cast<int64_t>(entry.data.size()) + 40;
    }
    return job;
}

// The worker: claims and decodes the job on a thread of its own.
std::thread start_worker(DecodeJob& job) {
    return std::thread([&job] {
        ASSERT_TRUE(job.claim());
        const auto state = std::make_unique<DecoderState>();
        std::vector<unsigned char> file_buffer(file_buffer_size);
        job.run(*state, file_buffer.data(), file_buffer.size(), true);
    });
}

// What the writing thread received of one entry: a 't' for each tick and a
// 'w' for each piece, in order, and the bytes.
struct Received {
    std::string log;
    Bytes bytes;
    int wrapped_pieces = 0;  // pieces that came in two parts
};

// Takes entry's deliveries as the parallel pass does, releasing each piece
// once written, until the entry has ended; stops after stop_after pieces
// (-1: never), the last of them released.
Received take_entry(DecodeJob& job, int entry, int stop_after = -1) {
    Received received;
    DecodeJob::Delivery delivery;
    int pieces = 0;
    while (pieces != stop_after && job.take(entry, delivery)) {
        received.log.append(delivery.ticks, 't');
        if (delivery.sizes[0] > 0) {
            received.log += 'w';
            for (int part = 0; part < 2; ++part) {
                received.bytes.insert(received.bytes.end(), delivery.bytes[part],
                                      delivery.bytes[part] + delivery.sizes[part]);
            }
            received.wrapped_pieces += delivery.sizes[1] > 0 ? 1 : 0;
            job.release_piece();
            ++pieces;
        }
    }
    return received;
}

// What a decoder hands its sink for an entry of size bytes: a tick at the
// start, a tick and a write for each full half of its window (26,624
// bytes), and the rest written.
std::string decoder_log(std::size_t size, bool carry_bytes) {
    std::string log = "t";
    for (std::size_t half = 0; half < size / 26624; ++half) {
        log += carry_bytes ? "tw" : "t";
    }
    if (carry_bytes && size % 26624 != 0) {
        log += 'w';
    }
    return log;
}

// Entries of both methods and many sizes, an empty one (a tick and nothing
// else) and one larger than the ring among them, taken in order: each entry
// gets its own bytes whole, its ticks where the decoder gave them, before
// or after its pieces, its CRC and its result. When testing, only ticks
// come back.
TEST(DecodeJob, EntriesComeBackInOrderWithTheirTicksBytesAndCrcs) {
    for (const bool carry_bytes : {true, false}) {
        SCOPED_TRACE(carry_bytes ? "extracting" : "testing");
        const std::vector<TestEntry> entries = {{60000, 1, 1},  {0, 1, 2},      {30000, 4, 3}, {26624, 1, 4},
                                                {100, 4, 5},    {400000, 1, 6}, {5000, 4, 7}};
        unit::ends_within(deadline, "entries taken in order", [entries, carry_bytes] {
            const auto job = job_in_memory(entries, carry_bytes);
            std::thread worker = start_worker(*job);
            int wrapped_pieces = 0;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "entry " << i << " of " << entries[i].plain.size() << " bytes");
                const Received received = take_entry(*job, static_cast<int>(i));
                EXPECT_EQ(received.log, decoder_log(entries[i].plain.size(), carry_bytes));
                EXPECT_TRUE(received.bytes == (carry_bytes ? entries[i].plain : Bytes{}))
                    << received.bytes.size() << " bytes received";
                EXPECT_EQ(job->status(static_cast<int>(i)), Status::ok);
                EXPECT_EQ(job->crc(static_cast<int>(i)).value(), ovk_test::crc32(entries[i].plain));
                wrapped_pieces += received.wrapped_pieces;
            }
            worker.join();
            EXPECT_TRUE(job->ended());
            // The pieces' places depend on their sizes alone: over 500 KB,
            // some run over the ring's end.
            EXPECT_EQ(wrapped_pieces > 0, carry_bytes);
        });
    }
}

// An entry too large to read ahead is one job, whose worker reads it from
// the archive file itself and wakes the writer at every piece.
TEST(DecodeJob, LargeEntryReadFromTheArchiveComesBackWhole) {
    const TestEntry entry(400000, 4, 8);
    test_common::ScratchDir dir;
    Bytes file(1000, 0xAA);
    file.insert(file.end(), entry.data.begin(), entry.data.end());
    file.resize(file.size() + 100, 0xBB);
    unit::StreamGuard archive(host_open(unit::put_file(dir, "archive", file).c_str(), OpenMode::read));
    ASSERT_NE(archive.get(), nullptr);
    unit::ends_within(deadline, "an entry read from the archive", [entry, stream = archive.get()] {
        DecodeJob job(stream, Carry::bytes);
        job.add_entry(entry.header(), 1000, nullptr, 0);
        std::thread worker = start_worker(job);
        const Received received = take_entry(job, 0);
        worker.join();
        EXPECT_EQ(received.log, decoder_log(entry.plain.size(), true));
        EXPECT_TRUE(received.bytes == entry.plain) << received.bytes.size() << " bytes received";
        EXPECT_EQ(job.status(0), Status::ok);
        EXPECT_EQ(job.crc(0).value(), ovk_test::crc32(entry.plain));
        EXPECT_EQ(job.next_header_position(0), 1000 + static_cast<int64_t>(entry.data.size()));
    });
}

// While the writer holds a piece, the worker fills the ring and waits; the
// piece's release lets it go on to the entry's end.
TEST(DecodeJob, FullRingKeepsTheWorkerWaitingUntilAPieceIsReleased) {
    const std::vector<TestEntry> entries = {{400000, 1, 9}};
    unit::ends_within(deadline, "a worker waiting for room is not woken by release_piece", [entries] {
        const auto job = job_in_memory(entries, true);
        std::thread worker = start_worker(*job);
        DecodeJob::Delivery delivery;
        while (job->take(0, delivery) && delivery.sizes[0] == 0) {
        }
        Bytes bytes(delivery.bytes[0], delivery.bytes[0] + delivery.sizes[0]);
        bytes.insert(bytes.end(), delivery.bytes[1], delivery.bytes[1] + delivery.sizes[1]);
        std::this_thread::sleep_for(settle_time);
        EXPECT_FALSE(job->ended()) << "the worker went on past a full ring";
        job->release_piece();
        const Received rest = take_entry(*job, 0);
        bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
        worker.join();
        EXPECT_TRUE(bytes == entries[0].plain) << bytes.size() << " bytes received";
        EXPECT_EQ(job->status(0), Status::ok);
    });
}

// The writer gives up on an entry (its file could not be written) while the
// worker waits for room: skip wakes the worker, which ends the entry as
// cancelled with no more taken of it, and goes on to the next entry, whose
// bytes come whole once the skipped entry's pieces are dropped.
TEST(DecodeJob, SkipWakesAWorkerWaitingForRoom) {
    const std::vector<TestEntry> entries = {{400000, 1, 10}, {30000, 4, 11}};
    unit::ends_within(deadline, "a worker waiting for room is not woken by skip", [entries] {
        const auto job = job_in_memory({entries[0]}, true);
        std::thread worker = start_worker(*job);
        take_entry(*job, 0, 1);
        std::this_thread::sleep_for(settle_time);
        EXPECT_FALSE(job->ended());
        job->skip(0);
        worker.join();
        EXPECT_EQ(job->status(0), Status::cancelled);
    });
    unit::ends_within(deadline, "the next entry's worker is not woken by the dropped pieces", [entries] {
        const auto job = job_in_memory(entries, true);
        std::thread worker = start_worker(*job);
        take_entry(*job, 0, 1);
        std::this_thread::sleep_for(settle_time);
        job->skip(0);
        const Received next = take_entry(*job, 1);
        worker.join();
        EXPECT_EQ(job->status(0), Status::cancelled);
        EXPECT_EQ(next.log, decoder_log(entries[1].plain.size(), true));
        EXPECT_TRUE(next.bytes == entries[1].plain) << next.bytes.size() << " bytes received";
        EXPECT_EQ(job->status(1), Status::ok);
    });
}

// Cancelled while its worker waits for room, a job ends without any more
// of it being taken.
TEST(DecodeJob, CancelWakesAWorkerWaitingForRoom) {
    const std::vector<TestEntry> entries = {{400000, 1, 12}, {30000, 4, 13}};
    unit::ends_within(deadline, "a worker waiting for room is not woken by cancel", [entries] {
        const auto job = job_in_memory(entries, true);
        std::thread worker = start_worker(*job);
        std::this_thread::sleep_for(settle_time);
        EXPECT_FALSE(job->ended());
        job->cancel();
        worker.join();
        EXPECT_TRUE(job->ended());
        EXPECT_EQ(job->status(0), Status::cancelled);
        EXPECT_EQ(job->status(1), Status::cancelled);
    });
}

// Entries passed over, whose pieces wait whole in the ring or which the
// worker has not reached yet: the next entry taken gets its own bytes and
// none of theirs.
TEST(DecodeJob, PiecesOfEntriesPassedOverAreDroppedByTheNextTake) {
    const std::vector<TestEntry> entries = {{30000, 1, 14}, {20000, 4, 15}, {10000, 1, 16}};
    unit::ends_within(deadline, "entries passed over after decoding", [entries] {
        const auto job = job_in_memory(entries, true);
        std::thread worker = start_worker(*job);
        worker.join();
        job->skip(0);
        job->skip(1);
        const Received last = take_entry(*job, 2);
        EXPECT_TRUE(last.bytes == entries[2].plain) << last.bytes.size() << " bytes received";
        EXPECT_EQ(job->status(2), Status::ok);
    });
    unit::ends_within(deadline, "an entry passed over before decoding", [entries] {
        const auto job = job_in_memory(entries, true);
        job->skip(0);
        std::thread worker = start_worker(*job);
        const Received next = take_entry(*job, 1);
        worker.join();
        EXPECT_EQ(job->status(0), Status::cancelled);
        EXPECT_TRUE(next.bytes == entries[1].plain) << next.bytes.size() << " bytes received";
    });
}

}  // namespace
