/*
 * Keeps the held bytes as one run in a circular buffer, beside a circular queue of records saying
 * which entry each piece belongs to. Placing appends at the run's end, taking shows the oldest
 * piece where it lies, and freeing shortens the run from the front, so room comes back in the
 * order it was filled.
 */
#include "entries/decoded_ring.h"

#include <cstring>

#include "host/host.h"

DecodedRing::~DecodedRing() { host_free(bytes_); }

bool DecodedRing::place(int entry, uint32_t ticks, const unsigned char* bytes, std::size_t count) {
    if (bytes_ == nullptr) {
        bytes_ = static_cast<unsigned char*>(host_alloc(ring_size));
        if (bytes_ == nullptr) {
            return false;
        }
    }
    // With start_ 100000 and held_ 30000, a piece of 5000 bytes starts at 130000: 1072 bytes fit
    // before the end and 3928 go to the front.
    const std::size_t start = (start_ + held_) % ring_size;
    const std::size_t first_part = count < ring_size - start ? count : ring_size - start;
    std::memcpy(bytes_ + start, bytes, first_part);
    std::memcpy(bytes_, bytes + first_part, count - first_part);
    pieces_[(first_piece_ + held_pieces_) % ring_pieces] = {entry, ticks, start, count};
    ++held_pieces_;
    held_ += count;
    return true;
}

void DecodedRing::free_oldest() {
    start_ = (start_ + pieces_[first_piece_].size) % ring_size;
    held_ -= pieces_[first_piece_].size;
    first_piece_ = (first_piece_ + 1) % ring_pieces;
    --held_pieces_;
}

void DecodedRing::drop_before(int entry) {
    bool dropped = false;
    while (held_pieces_ > 0 && pieces_[first_piece_].entry < entry) {
        free_oldest();
        dropped = true;
    }
    if (dropped) {
        changed_.notify_all();
    }
}

bool DecodedRing::take(int entry, Delivery& delivery) {
    if (held_pieces_ == 0 || pieces_[first_piece_].entry != entry) {
        return false;
    }
    Piece& piece = pieces_[first_piece_];
    const std::size_t first_part = piece.size < ring_size - piece.start ? piece.size : ring_size - piece.start;
    delivery.ticks = piece.ticks_before;
    delivery.bytes[0] = bytes_ + piece.start;
    delivery.sizes[0] = first_part;
    delivery.bytes[1] = bytes_;
    delivery.sizes[1] = piece.size - first_part;
    // The piece stays oldest until release, so taking it again must not count its ticks twice.
    piece.ticks_before = 0;
    return true;
}

void DecodedRing::release() {
    free_oldest();
    changed_.notify_all();
}
