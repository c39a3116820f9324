// A shared library for LD_PRELOAD that makes close report a failure for one
// file, as a network or user-space file system does when it can store the
// written bytes only at the close: with FAIL_CLOSE_OF=NAME in the
// environment, closing a descriptor of a file named NAME (the last part of
// its path) closes it and then returns -1 with errno EIO. Every other close
// goes to the C library unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using CloseFunction = int (*)(int);

// True when fd is open on a file whose name is `name`.
bool is_named(int fd, const char* name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    const char* last = std::strrchr(path, '/');
    return std::strcmp(last != nullptr ? last + 1 : path, name) == 0;
}

}  // namespace

extern "C" int close(int fd) {
    static const auto next_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    const char* name = std::getenv("FAIL_CLOSE_OF");
    const bool fails = name != nullptr && is_named(fd, name);
    const int result = next_close(fd);
    if (fails && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
