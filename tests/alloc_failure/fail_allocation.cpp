// A shared library for LD_PRELOAD that makes one allocation of the process
// fail: with FAIL_ALLOCATION=N in the environment, the Nth call of malloc,
// calloc or realloc (counted from the start of the process) returns no block,
// as when the heap is exhausted; every other call goes to the C library.
// operator new allocates through malloc, so it fails at the same count.
// With FAIL_ALLOCATION_AFTER_OPENING=TEXT as well, the count starts only once
// open or openat has opened a file whose path ends with TEXT (the archive,
// say).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using FreeFunction = void (*)(void*);
using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

MallocFunction next_malloc = nullptr;
CallocFunction next_calloc = nullptr;
ReallocFunction next_realloc = nullptr;
FreeFunction next_free = nullptr;
OpenFunction next_open = nullptr;
OpenAtFunction next_openat = nullptr;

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
    next_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    next_openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, "openat"));
    resolving = false;
}

// Whether allocations are being counted: from the start, or from the open
// of the file named by FAIL_ALLOCATION_AFTER_OPENING. Read on first use, as
// allocations come before this library's initialisers run.
int counting = -1;  // -1: not read yet

bool counting_now() {
    if (counting < 0) {
        counting = std::getenv("FAIL_ALLOCATION_AFTER_OPENING") == nullptr ? 1 : 0;
    }
    return counting == 1;
}

// True for the allocation that is to fail.
bool this_one_fails() {
    static long failing = -1;  // 0: none
    static long count = 0;
    if (failing < 0) {
        const char* setting = std::getenv("FAIL_ALLOCATION");
        failing = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    }
    return counting_now() && ++count == failing;
}

void start_counting_after(const char* path) {
    if (counting_now()) {
        return;
    }
    const char* ending = std::getenv("FAIL_ALLOCATION_AFTER_OPENING");
    const std::size_t path_length = std::strlen(path);
    const std::size_t ending_length = std::strlen(ending);
    if (path_length >= ending_length && std::strcmp(path + path_length - ending_length, ending) == 0) {
        counting = 1;
    }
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

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    resolve();
    const int fd = next_open(path, flags, mode);
    if (fd >= 0) {
        start_counting_after(path);
    }
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    resolve();
    const int fd = next_openat(dirfd, path, flags, mode);
    if (fd >= 0) {
        start_counting_after(path);
    }
    return fd;
}

}  // extern "C"
