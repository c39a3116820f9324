// The ring that carries a job's decoded bytes to the thread that writes
// them: pieces in order and whole across the ring's end, the ticks before
// them, pieces larger than half the ring split, the room of 64 pieces and of
// the ring's bytes, the worker's wait for room and what ends it. Every
// scenario runs under a deadline, so that a lost wake-up, or room the ring
// no longer sees, fails at once as a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entries/decoded_ring.h"
#include "status_names.h"
#include "unit_helpers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr auto deadline = 5000ms;
// Time enough for a thread that does not wait to have put its pieces.
constexpr auto settle_time = 100ms;

// size bytes in which the piece (by seed) and each place within it differ.
Bytes piece_bytes(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i + i / 251);
    }
    return bytes;
}

// A piece as the writer took it: the ticks before it and its bytes joined,
// with the sizes of its two parts.
struct Taken {
    std::uint32_t ticks = 0;
    Bytes bytes;
    std::size_t sizes[2] = {0, 0};
};

// The ring inside what its owner, a job, would give it: a mutex, a
// condition variable, and the flag that stops a worker.
class RingOwner {
public:
    // On the worker. ticks: as the job keeps them for the entry.
    Status put(int entry, std::uint32_t& ticks, const Bytes& bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ring_.put(lock, entry, ticks, bytes.data(), bytes.size(), [this] { return stopped_; });
    }
    Status put(int entry, const Bytes& bytes) {
        std::uint32_t ticks = 0;
        return put(entry, ticks, bytes);
    }
    // The oldest piece when it is entry's; false otherwise.
    bool take(int entry, Taken& taken) {
        const std::lock_guard<std::mutex> lock(mutex_);
        DecodedRing::Delivery delivery;
        if (!ring_.take(entry, delivery)) {
            return false;
        }
        taken.ticks = delivery.ticks;
        taken.bytes.assign(delivery.bytes[0], delivery.bytes[0] + delivery.sizes[0]);
        taken.bytes.insert(taken.bytes.end(), delivery.bytes[1], delivery.bytes[1] + delivery.sizes[1]);
        taken.sizes[0] = delivery.sizes[0];
        taken.sizes[1] = delivery.sizes[1];
        return true;
    }
    // Waits, as the job's take does, until entry's piece is the oldest.
    Taken wait_and_take(int entry) {
        Taken taken;
        while (!take(entry, taken)) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, 1ms);
        }
        return taken;
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        ring_.release();
    }
    void drop_before(int entry) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ring_.drop_before(entry);
    }
    void stop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    DecodedRing ring_{changed_};
    bool stopped_ = false;
};

// Pieces laid one after another: B ends 100,000 bytes in, so C (50,000)
// runs over the ring's end and comes in two parts; D, split, ends exactly
// at the ring's end, and E starts again at its beginning. A piece's ticks
// are given once, however often it is looked at before its release.
TEST(DecodedRing, PiecesComeInOrderAndWholeAcrossTheRingsEnd) {
    unit::ends_within(deadline, "pieces put and taken in turn", [] {
        RingOwner owner;
        const Bytes a = piece_bytes(50000, 1);
        const Bytes b = piece_bytes(50000, 2);
        const Bytes c = piece_bytes(50000, 3);
        std::uint32_t ticks = 2;
        ASSERT_EQ(owner.put(0, ticks, a), Status::ok);
        EXPECT_EQ(ticks, 0u) << "the piece carries the ticks before it";
        ASSERT_EQ(owner.put(0, b), Status::ok);

        Taken taken;
        ASSERT_TRUE(owner.take(0, taken));
        EXPECT_EQ(taken.ticks, 2u);
        EXPECT_EQ(taken.bytes, a);
        ASSERT_TRUE(owner.take(0, taken));
        EXPECT_EQ(taken.ticks, 0u) << "the ticks of a piece come once";
        EXPECT_EQ(taken.bytes, a);
        owner.release();

        ticks = 1;
        ASSERT_EQ(owner.put(0, ticks, c), Status::ok);
        ASSERT_TRUE(owner.take(0, taken));
        EXPECT_EQ(taken.bytes, b);
        owner.release();
        ASSERT_TRUE(owner.take(0, taken));
        EXPECT_EQ(taken.ticks, 1u);
        EXPECT_EQ(taken.sizes[0], ring_size - 100000);
        EXPECT_EQ(taken.sizes[1], 150000 - ring_size);
        EXPECT_EQ(taken.bytes, c);
        owner.release();

        // C ended 150,000 - 131,072 = 18,928 bytes in.
        const Bytes d = piece_bytes(ring_size - 18928, 4);
        const Bytes e = piece_bytes(1000, 5);
        ASSERT_EQ(owner.put(1, d), Status::ok);
        ASSERT_EQ(owner.put(1, e), Status::ok);
        Bytes joined;
        for (int piece = 0; piece < 3; ++piece) {
            ASSERT_TRUE(owner.take(1, taken)) << "piece " << piece;
            EXPECT_EQ(taken.sizes[1], 0u) << "piece " << piece << " lies before the ring's end";
            joined.insert(joined.end(), taken.bytes.begin(), taken.bytes.end());
            owner.release();
        }
        Bytes expected = d;
        expected.insert(expected.end(), e.begin(), e.end());
        EXPECT_EQ(joined, expected);
        EXPECT_FALSE(owner.take(1, taken)) << "nothing is left";
    });
}

// More than half the ring at once goes in two pieces, the ticks with the
// first; either alone would leave no half free for the next.
TEST(DecodedRing, BytesOfMoreThanHalfTheRingAreSplit) {
    unit::ends_within(deadline, "bytes of more than half the ring put and taken", [] {
        RingOwner owner;
        const Bytes bytes = piece_bytes(100000, 6);
        std::uint32_t ticks = 3;
        ASSERT_EQ(owner.put(0, ticks, bytes), Status::ok);
        Taken first;
        ASSERT_TRUE(owner.take(0, first));
        EXPECT_EQ(first.ticks, 3u);
        EXPECT_EQ(first.bytes, Bytes(bytes.begin(), bytes.begin() + ring_size / 2));
        owner.release();
        Taken second;
        ASSERT_TRUE(owner.take(0, second));
        EXPECT_EQ(second.ticks, 0u);
        EXPECT_EQ(second.bytes, Bytes(bytes.begin() + ring_size / 2, bytes.end()));
    });
}

// Hundreds of pieces of many sizes, up to three held at a time, so that
// the bytes wrap round the ring and the pieces round their 64 places many
// times; ten pieces to an entry.
TEST(DecodedRing, ManyPiecesWrapTheBytesAndThePlacesOfPieces) {
    unit::ends_within(deadline, "pieces put and taken in turn", [] {
        RingOwner owner;
        std::vector<Bytes> put;
        std::size_t taken_count = 0;
        const auto take_oldest = [&] {
            Taken taken;
            ASSERT_TRUE(owner.take(static_cast<int>(taken_count / 10), taken)) << "piece " << taken_count;
            EXPECT_EQ(taken.bytes, put[taken_count]) << "piece " << taken_count;
            EXPECT_EQ(taken.ticks, taken_count % 3) << "piece " << taken_count;
            owner.release();
            ++taken_count;
        };
        for (unsigned i = 0; i < 400; ++i) {
            put.push_back(piece_bytes(1 + (i * 7919u) % 20000, i));
            std::uint32_t ticks = i % 3;
            ASSERT_EQ(owner.put(static_cast<int>(i / 10), ticks, put.back()), Status::ok) << "piece " << i;
            if (put.size() - taken_count == 3) {
                take_oldest();
            }
        }
        while (taken_count < put.size()) {
            take_oldest();
        }
    });
}

// A worker that puts three halves at once fills the ring with two and
// waits with the third until the writer releases one; then it goes on.
TEST(DecodedRing, FullRingKeepsTheWorkerWaitingUntilAPieceIsReleased) {
    unit::ends_within(deadline, "a worker waiting for room is not woken by release", [] {
        RingOwner owner;
        const Bytes bytes = piece_bytes(3 * ring_size / 2, 7);
        std::atomic<bool> put_returned{false};
        Status status = Status::read_error;
        std::thread worker([&] {
            status = owner.put(0, bytes);
            put_returned = true;
        });
        Taken taken = owner.wait_and_take(0);
        std::this_thread::sleep_for(settle_time);
        EXPECT_FALSE(put_returned) << "the third half went into a full ring";
        Bytes joined = taken.bytes;
        owner.release();
        for (int piece = 1; piece < 3; ++piece) {
            taken = owner.wait_and_take(0);
            joined.insert(joined.end(), taken.bytes.begin(), taken.bytes.end());
            owner.release();
        }
        worker.join();
        EXPECT_EQ(status, Status::ok);
        EXPECT_EQ(joined, bytes);
    });
}

// 64 pieces fill the ring however small they are: the 65th waits for a
// release, and the oldest stays as it was meanwhile.
TEST(DecodedRing, SixtyFourPiecesFillTheRing) {
    unit::ends_within(deadline, "a worker waiting for a piece's place is not woken by release", [] {
        RingOwner owner;
        std::atomic<int> pieces_put{0};
        std::thread worker([&] {
            for (unsigned i = 0; i < ring_pieces + 1; ++i) {
                EXPECT_EQ(owner.put(0, piece_bytes(10, i)), Status::ok);
                ++pieces_put;
            }
        });
        std::this_thread::sleep_for(settle_time);
        EXPECT_EQ(pieces_put, ring_pieces) << "pieces went in beyond 64";
        for (unsigned i = 0; i < ring_pieces + 1; ++i) {
            const Taken taken = owner.wait_and_take(0);
            EXPECT_EQ(taken.bytes, piece_bytes(10, i)) << "piece " << i;
            owner.release();
        }
        worker.join();
    });
}

// The pieces of an entry passed over are dropped, and their room goes to
// the next entry's piece, whose worker was waiting for it.
TEST(DecodedRing, DroppingAnEarlierEntrysPiecesMakesRoom) {
    unit::ends_within(deadline, "a worker waiting for room is not woken when pieces are dropped", [] {
        RingOwner owner;
        const Bytes next = piece_bytes(1000, 8);
        Status status = Status::read_error;
        std::thread worker([&] {
            EXPECT_EQ(owner.put(0, piece_bytes(ring_size, 9)), Status::ok);
            status = owner.put(1, next);
        });
        owner.wait_and_take(0);
        std::this_thread::sleep_for(settle_time);
        Taken taken;
        EXPECT_FALSE(owner.take(1, taken)) << "entry 0's pieces come first";
        owner.drop_before(1);
        taken = owner.wait_and_take(1);
        EXPECT_EQ(taken.bytes, next);
        worker.join();
        EXPECT_EQ(status, Status::ok);
    });
}

// A worker waiting for room ends as cancelled once its owner stops it.
TEST(DecodedRing, StopEndsTheWaitForRoom) {
    unit::ends_within(deadline, "a stopped worker still waits for room", [] {
        RingOwner owner;
        Status status = Status::ok;
        std::thread worker([&] { status = owner.put(0, piece_bytes(3 * ring_size / 2, 10)); });
        owner.wait_and_take(0);
        std::this_thread::sleep_for(settle_time);
        owner.stop();
        worker.join();
        EXPECT_EQ(status, Status::cancelled);
    });
}

}  // namespace
