// A bound on the work that a whole run of t or x can do on an input, found
// before the run (see archive_target.cpp for how the targets use it).
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes that the entries of the archive in data can make the tool
// decode or copy, at the most: for every place that holds a header the tool
// would accept (its id, a basic header size from 1 to 2,600 that the input
// holds whole, and that basic header's CRC-32), the original size of a
// method 1 to 4 entry, or the compressed size of a stored entry as far as
// the input reaches. Headers are read strictly forward, each place at most
// once, so the sum over the places bounds any run; places that the run
// never reads as an entry header only make it larger.
std::uint64_t entry_work_bound(const std::uint8_t* data, std::size_t size);
