// Reading a directory's names, and matching them without regard to case.
#include "host/host_directory_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/ascii_text.h"
#include "host/host_internal.h"

namespace {

// Only the letters A to Z are folded: the bytes of a name are compared as
// they are stored on disk, whatever character set they belong to.
unsigned char folded(char c) { return static_cast<unsigned char>(ascii_lower(c)); }

// Calls visit(name) for every entry of the directory dirfd, read through a
// description of its own, so that dirfd may be one that only names the
// directory and any position of dirfd stays. False when the directory cannot
// be read to its end; errno then says why (EACCES, ENOMEM).
template <typename Visit>
bool for_each_name(int dirfd, Visit visit) {
    const int fd = open_at(dirfd, ".", O_RDONLY | O_DIRECTORY, Links::never);
    if (fd < 0) {
        return false;
    }
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        visit(entry->d_name);
    }
    const int error = errno;
    closedir(directory);
    errno = error;
    return error == 0;
}

}  // namespace

bool same_without_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (folded(*a) != folded(*b)) {
            return false;
        }
    }
    // Both ended: a name that only begins with the other is another name.
    return *a == '\0' && *b == '\0';
}

uint64_t folded_name_hash(const char* name) {
    // FNV-1a over the folded bytes, then a finalizer that spreads every byte
    // over the top bits, which choose a hash's bucket.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char* p = name; *p != '\0'; ++p) {
        hash ^= folded(*p);
        hash *= 0x100000001b3u;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53u;
    hash ^= hash >> 33;
    return hash;
}

bool list_folded_names(int dirfd, FoldedNameSet& names) {
    return for_each_name(dirfd, [&names](const char* name) { names.insert(folded_name_hash(name)); });
}

int find_name_without_case(int dirfd, const char* name, std::string& found) {
    bool matched = false;
    const bool complete = for_each_name(dirfd, [&](const char* entry) {
        if (same_without_case(entry, name) && (!matched || std::strcmp(entry, found.c_str()) < 0)) {
            found = entry;
            matched = true;
        }
    });
    if (!complete) {
        return -1;
    }
    return matched ? 1 : 0;
}
