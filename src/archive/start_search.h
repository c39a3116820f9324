// Finding the archive behind any data that stands in front of it.
#pragma once

#include <cstdint>

#include "host/host.h"

inline constexpr int64_t search_limit = 25000;

// The position of the first valid header (its id, a size of at most 2,600
// and a basic header whose CRC matches) below the smaller of 25,000 and the
// file's length - 2, with the stream moved back there; -1 when there is none.
int64_t locate_archive_start(HostStream* stream);
