// The reader of one archive: its stream and the header read last.
#pragma once

#include <cstddef>

#include "archive/header_format.h"
#include "host/host.h"

struct ArchiveReader {
    HostStream* stream = nullptr;
    // The header read last: the main header first, then each entry header.
    HeaderInfo header;
    // The basic header read last, and the position its fields are taken
    // from.
    unsigned char header_buffer[max_header_size] = {};
    std::size_t header_cursor = 0;
};
