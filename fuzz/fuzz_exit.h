// What the fuzz targets' host replacements share with the targets.
#pragma once

#include <cstddef>

// Thrown by the process end instead of leaving the process.
struct FuzzExit {
    int status;
};

// The fuzz target: one input, read as an archive.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

// Frees any heap block a fatal end left held.
void release_held_block();
