// Reading the current entry's decoded bytes in pulls of the caller's size:
// the decoders pause when the caller's buffer is full and go on at the next
// pull.
#pragma once

#include <cstddef>

struct deovk_archive;
struct PullRead;

// Releases a pull read; for the handle's pointer to it.
struct PullReadRelease {
    void operator()(PullRead* pull) const;
};

// Up to size decoded bytes of the current entry into buffer: their number,
// 0 at the end with the CRC right, or a deovk.h code (DEOVK_ERR_CRC in the
// place of that 0).
long pull_read(deovk_archive& archive, unsigned char* buffer, std::size_t size);

// Drops a pull read under way, so that the next one starts over.
void end_pull_read(deovk_archive& archive);
