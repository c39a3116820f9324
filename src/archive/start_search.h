// Finding the archive behind any data that stands in front of it.
#pragma once

#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/status.h"

inline constexpr int64_t search_limit = 25000;

// Finds the first valid header (its id, a size of at most 2,600 and a basic
// header whose CRC matches) below the smaller of 25,000 and the file's
// length - 2, and moves the reader's stream back there. position receives
// where it lies, or -1 when there is none; a read that fails on the way
// gives read_error. Uses the reader's header buffer as its scratch space.
Status locate_archive_start(ArchiveReader& reader, int64_t& position);
