// TEMPORARY
#include <unistd.h>
#include <string>
#include <vector>
#include "host/host.h"

HostStream* host_create_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept, bool) {
    return host_create_at(dirfd, name, mode, kept);
}

// The result is dirfd itself or a descriptor kept in last, which the next call closes, so a caller
// uses it before then and does not close it.
int host_directory_of(int dirfd, const char* path, KeptListings*, std::string& file_name) {
    static int last = -1;
    if (last >= 0) { close(last); last = -1; }
    std::vector<std::string> components;
    std::string current;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') { if (!current.empty()) { components.push_back(current); current.clear(); } }
        else current += *p;
    }
    // For "a\b.txt" this is "b.txt"; a path ending in a separator leaves it empty.
    file_name = current;
    int fd = dirfd;
    for (const std::string& c : components) {
        const int below = host_open_directory_at(fd, c.c_str());
        // Steps in between are closed, but the caller's dirfd stays open.
        if (fd != dirfd) close(fd);
        if (below < 0) return -1;
        fd = below;
    }
    if (fd != dirfd) last = fd;
    return fd;
}
