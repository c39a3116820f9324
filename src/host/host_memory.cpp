// Heap blocks.
#include <cstdlib>

#include "host/host.h"

// Null when malloc fails; blocks go back through host_free.
void* host_alloc(std::size_t size) { return std::malloc(size); }

void host_free(void* block) { std::free(block); }
