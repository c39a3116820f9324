// The one sink of every decoded byte, and the decoder of stored entries.
#pragma once

#include <cstddef>

// Folds count bytes into the running CRC and, unless the entry is only being
// tested, writes them to the output file: in one write for binary entries; for
// text entries through the text-mode stream (each LF stored as CR LF), with
// bit 7 cleared for entries of other hosts. A failed write ends the run. The
// bytes in buffer are left unchanged.
void emit_bytes(const unsigned char* buffer, std::size_t count);

// Copies a stored entry's compressed_size bytes from the archive to the sink
// in blocks of up to 4096 bytes, each handed on from the archive stream's
// buffer in place; after the first block the blocks start on multiples of
// 4096 in the archive. Leaves compressed_size at 0.
void copy_stored();
