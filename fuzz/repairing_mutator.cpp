// The whole-archive targets' mutator: libFuzzer's own mutations, then the
// headers repaired (header_repair.h), so that most inputs reach the entries'
// data with valid header CRCs.
#include <cstddef>
#include <cstdint>

#include "header_repair.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    // One mutation in eight keeps its damage, so that the header checks and
    // the start search stay under test too.
    if (seed % 8 != 0) {
        repair_headers(data, size);
    }
    return size;
}
