// Repairs the headers of a mutated archive, so that the fuzzer's inputs get
// past the header checks into admission, the decoders and the table builder.
#pragma once

#include <cstddef>
#include <cstdint>

// Walks the headers from the first header id in the first 25,000 bytes, as
// the tool does, and in each header: cuts a basic header size above 2,600 or
// past the end of the input; in an entry header, sets compressed_size to
// reach the next header id when it does not already (or the end of the
// input when no id follows); then stores the basic header's CRC-32. The
// input keeps its length; bytes outside the size, size and CRC fields are
// untouched.
void repair_headers(std::uint8_t* data, std::size_t size);
