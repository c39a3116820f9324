// Heap blocks for the fuzz targets: the blocks handed out are remembered, so
// that one left held by a fatal end can be released before the next input.
#include <cstdlib>
#include <set>

#include "fuzz_exit.h"
#include "host/host.h"

namespace {

std::set<void*>& held_blocks() {
    static std::set<void*> blocks;
    return blocks;
}

}  // namespace

void* host_alloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) held_blocks().insert(block);
    return block;
}

void host_free(void* block) {
    held_blocks().erase(block);
    std::free(block);
}

void release_held_block() {
    for (void* block : held_blocks()) std::free(block);
    held_blocks().clear();
}
