// A shared library for LD_PRELOAD that makes one allocation of the process
// fail: with FAIL_ALLOCATION=N in the environment, the Nth call of malloc,
// calloc or realloc (counted from the start of the process) returns no block,
// as when the heap is exhausted; every other call goes to the C library.
// operator new allocates through malloc, so it fails at the same count.
#include <dlfcn.h>
#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using FreeFunction = void (*)(void*);

MallocFunction next_malloc = nullptr;
CallocFunction next_calloc = nullptr;
ReallocFunction next_realloc = nullptr;
FreeFunction next_free = nullptr;

// Blocks handed out while the C library's functions are being looked up
// (the lookup itself may allocate); they are never released.
alignas(16) unsigned char bootstrap_heap[16384];
std::size_t bootstrap_used = 0;
bool resolving = false;

void* bootstrap_block(std::size_t size) {
    const std::size_t rounded = (size + 15) & ~std::size_t{15};
    if (bootstrap_used + rounded > sizeof bootstrap_heap) {
        return nullptr;
    }
    void* block = bootstrap_heap + bootstrap_used;
    bootstrap_used += rounded;
    return block;  // static storage: already zero
}

bool is_bootstrap_block(const void* block) {
    const auto* byte = static_cast<const unsigned char*>(block);
    return byte >= bootstrap_heap && byte < bootstrap_heap + sizeof bootstrap_heap;
}

void resolve() {
    if (next_free != nullptr || resolving) {
        return;
    }
    resolving = true;
    next_malloc = reinterpret_cast<MallocFunction>(dlsym(RTLD_NEXT, "malloc"));
    next_calloc = reinterpret_cast<CallocFunction>(dlsym(RTLD_NEXT, "calloc"));
    next_realloc = reinterpret_cast<ReallocFunction>(dlsym(RTLD_NEXT, "realloc"));
    next_free = reinterpret_cast<FreeFunction>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

// True for the allocation that is to fail.
bool this_one_fails() {
    static long failing = -1;  // 0: none
    static long count = 0;
    if (failing < 0) {
        const char* setting = std::getenv("FAIL_ALLOCATION");
        failing = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    }
    return ++count == failing;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    resolve();
    if (next_malloc == nullptr) {
        return bootstrap_block(size);
    }
    if (this_one_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    resolve();
    if (next_calloc == nullptr) {
        return size != 0 && count > SIZE_MAX / size ? nullptr : bootstrap_block(count * size);
    }
    if (this_one_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    resolve();
    if (next_realloc == nullptr || is_bootstrap_block(block)) {
        return nullptr;  // not met: nothing reallocates before the lookup ends
    }
    if (this_one_fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_realloc(block, size);
}

void free(void* block) {
    if (block == nullptr || is_bootstrap_block(block)) {
        return;
    }
    resolve();
    next_free(block);
}

}  // extern "C"
