// Files under a directory descriptor: every component opened relative to
// its directory, never through a symbolic link, with nothing kept between
// calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "host/ascii_text.h"
#include "host/folded_name_set.h"
#include "host/host.h"
#include "host/host_directory_cache.h"

struct KeptListings {
    // By the directory's device and inode, however the caller reaches it.
    std::map<std::pair<dev_t, ino_t>, FoldedNameSet> listed;
};

namespace {

bool same_without_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
    return *a == *b;
}

// A descriptor above 2, so that no extracted byte can reach standard
// output or error through a descriptor the caller had closed; -1 stays -1.
int above_standard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

int open_at(int dirfd, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = openat(dirfd, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    return above_standard(fd);
}

// The first in byte order of dirfd's names that equal name without regard
// to ASCII case; "" when there is none. Reads the directory through a
// description of its own, so dirfd's position stays.
std::string name_without_case(int dirfd, const char* name) {
    const int listing_fd = open_at(dirfd, ".", O_RDONLY | O_DIRECTORY);
    if (listing_fd < 0) {
        return "";
    }
    DIR* directory = fdopendir(listing_fd);
    if (directory == nullptr) {
        close(listing_fd);
        return "";
    }
    std::string found;
    while (const dirent* entry = readdir(directory)) {
        if (same_without_case(entry->d_name, name) && (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0)) {
            found = entry->d_name;
        }
    }
    closedir(directory);
    return found;
}

bool exists_as_spelled(int dirfd, const char* name) {
    struct stat info {};
    return fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The listing of dirfd's directory in kept, made the first time; nullptr
// when the directory cannot be read whole.
FoldedNameSet* listing_in(KeptListings& kept, int dirfd) {
    struct stat info {};
    if (fstatat(dirfd, ".", &info, 0) != 0) {
        return nullptr;
    }
    const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
    if (const auto known = kept.listed.find(key); known != kept.listed.end()) {
        return &known->second;
    }
    const int listing_fd = open_at(dirfd, ".", O_RDONLY | O_DIRECTORY);
    if (listing_fd < 0) {
        return nullptr;
    }
    DIR* directory = fdopendir(listing_fd);
    if (directory == nullptr) {
        close(listing_fd);
        return nullptr;
    }
    FoldedNameSet names;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        names.insert(folded_name_hash(entry->d_name));
    }
    const bool complete = errno == 0;
    closedir(directory);
    return complete ? &kept.listed.emplace(key, std::move(names)).first->second : nullptr;
}

}  // namespace

KeptListings* host_new_kept_listings() { return new (std::nothrow) KeptListings; }

void host_free_kept_listings(KeptListings* kept) { delete kept; }

int host_open_directory_at(int dirfd, const char* component) {
    const int flags = O_RDONLY | O_DIRECTORY;
    const int fd = open_at(dirfd, component, flags);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    const std::string found = name_without_case(dirfd, component);
    return found.empty() ? -1 : open_at(dirfd, found.c_str(), flags);
}

int host_exists_at(int dirfd, const char* name, KeptListings* kept) {
    if (exists_as_spelled(dirfd, name)) {
        return 1;
    }
    // No name of the same folded hash: no case variant, without a scan.
    if (kept != nullptr) {
        if (const FoldedNameSet* names = listing_in(*kept, dirfd);
            names != nullptr && !names->contains(folded_name_hash(name))) {
            return 0;
        }
    }
    return name_without_case(dirfd, name).empty() ? 0 : 1;
}

HostStream* host_create_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept) {
    if (mode == OpenMode::read) {
        errno = EINVAL;
        return nullptr;
    }
    // Room for the name is had before the file exists, so that nothing
    // can fail after it was made.
    FoldedNameSet* names = kept != nullptr ? listing_in(*kept, dirfd) : nullptr;
    const uint64_t name_hash = folded_name_hash(name);
    if (names != nullptr) {
        names->reserve_for(name_hash);
    }
    const int fd = open_at(dirfd, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (names != nullptr && (fd >= 0 || errno == EEXIST)) {
        const int saved = errno;
        names->insert(name_hash);
        errno = saved;
    }
    if (fd < 0) {
        return nullptr;
    }
    HostStream* stream = host_stream_on_descriptor(fd, mode);
    if (stream == nullptr) {
        // The file was made but cannot be written: it goes again.
        close(fd);
        unlinkat(dirfd, name, 0);
        errno = ENOMEM;
    }
    return stream;
}

void host_close_abandoned_at(HostStream* stream, int dirfd, const char* name) {
    struct stat opened {};
    struct stat named {};
    // Whatever another process put in the file's place stays.
    if (stream->buffer_file_pos == 0 && stream->write_end == 0 && fstat(stream->fd, &opened) == 0 &&
        fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && named.st_size == 0) {
        unlinkat(dirfd, name, 0);
    }
    host_close(stream);
}
