// The decoded bytes of a job on their way from the worker that decodes them
// to the thread that writes them out: pieces in entry order, each with the
// progress ticks given before it. The ring's size is bounded, so an entry of
// any size streams: the worker waits while the ring is full, and the writer
// frees a piece's room once it has written the piece.
//
// The ring has no lock of its own. Every call is made under its owner's
// mutex, and the ring waits and wakes on its owner's condition variable,
// which carries the owner's other news too (ticks, ends, cancels), so that a
// thread waiting there wakes for whichever comes first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "archive/status.h"

// The decoded bytes a ring holds at most, and the pieces they may be in.
// A piece is at most half the ring, so that a full half is always free for
// the next one once the writer has caught up.
inline constexpr std::size_t ring_size = 131072;
inline constexpr int ring_pieces = 64;

class DecodedRing {
public:
    // What the writer takes at once: the ticks given before a piece and the
    // piece's bytes, in two parts where the ring wraps (the second empty
    // otherwise). Ticks alone have no bytes.
    struct Delivery {
        uint32_t ticks = 0;
        const unsigned char* bytes[2] = {nullptr, nullptr};
        std::size_t sizes[2] = {0, 0};
    };

    // changed: the owner's condition variable, on which the worker waits for
    // room and which is notified whenever room is made.
    explicit DecodedRing(std::condition_variable& changed) : changed_(changed) {}
    DecodedRing(const DecodedRing&) = delete;
    DecodedRing& operator=(const DecodedRing&) = delete;
    ~DecodedRing();

    // On the worker, lock holding the owner's mutex: puts count bytes of
    // entry into the ring in pieces of at most half of it, waiting for room
    // for each, the lock released meanwhile. ticks: the entry's ticks given
    // since its last piece, which the next piece carries (they are zeroed).
    // cancelled once stopped() holds, before a piece is put; out_of_memory
    // when the ring's storage, taken when first needed, cannot be had.
    template <typename Stopped>
    Status put(std::unique_lock<std::mutex>& lock, int entry, uint32_t& ticks, const unsigned char* bytes,
               std::size_t count, Stopped stopped) {
        while (count > 0) {
            const std::size_t piece = count < ring_size / 2 ? count : ring_size / 2;
            if (!has_room(piece)) {
                // The writer must know that the ring is full before the
                // worker waits for it, or each would wait for the other.
                changed_.notify_all();
                changed_.wait(lock, [&] { return stopped() || has_room(piece); });
            }
            if (stopped()) {
                return Status::cancelled;
            }
            if (!place(entry, ticks, bytes, piece)) {
                return Status::out_of_memory;
            }
            ticks = 0;
            bytes += piece;
            count -= piece;
        }
        return Status::ok;
    }

    // On the writer: drops the pieces of entries before entry, which were
    // passed over, and frees their room.
    void drop_before(int entry);
    // On the writer: the oldest piece, when it is entry's, into delivery
    // (valid until release); its ticks are delivered once.
    bool take(int entry, Delivery& delivery);
    // On the writer: the oldest piece has been written; its room is free.
    void release();

    // Half the ring's bytes or pieces are held: worth waking the writer for,
    // so that it writes many entries' bytes at once.
    bool half_full() const { return held_ >= ring_size / 2 || held_pieces_ >= ring_pieces / 2; }

private:
    // A piece in the ring: its entry, the ticks before it, where its bytes
    // start and how many there are.
    struct Piece {
        int entry = 0;
        uint32_t ticks_before = 0;
        std::size_t start = 0;
        std::size_t size = 0;
    };

    bool has_room(std::size_t count) const { return held_pieces_ < ring_pieces && held_ + count <= ring_size; }
    // Copies count bytes in as a new piece of entry, there being room;
    // false when the storage cannot be had.
    bool place(int entry, uint32_t ticks, const unsigned char* bytes, std::size_t count);
    void free_oldest();

    std::condition_variable& changed_;
    unsigned char* bytes_ = nullptr;  // ring_size bytes, taken when first needed
    Piece pieces_[ring_pieces];
    int first_piece_ = 0;
    int held_pieces_ = 0;
    std::size_t start_ = 0;  // of the oldest piece's bytes
    std::size_t held_ = 0;
};
