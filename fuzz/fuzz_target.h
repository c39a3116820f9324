// The entry point every fuzz target defines, for the replays to call.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input; returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
