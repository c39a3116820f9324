// The one walker over the components of a DOS-style path: each directory
// opened in the one above it, as spelled or else in another ASCII case,
// through symbolic links or never, as the caller says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/host_directory_names.h"
#include "host/host_internal.h"
#include "host/host_kept_listings.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A descriptor that names a directory, enough to open and create what is
// beneath it: it needs search permission only, as a path through the
// directory does.
constexpr int directory_flags = O_PATH | O_DIRECTORY;

void close_owned(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

}  // namespace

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

int open_at(int dirfd, const char* name, int flags, Links links, mode_t mode) {
    flags |= O_CLOEXEC;
    if (links == Links::never) {
        flags |= O_NOFOLLOW;
    }
    int fd = -1;
    do {
        fd = openat(dirfd, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return above_standard(fd);
}

int open_component(int dirfd, const char* component, int flags, Links links) {
    const int fd = open_at(dirfd, component, flags, links);
    if (fd >= 0 || errno != ENOENT) {
        // Opened as spelled, or there as spelled and refused (a symbolic
        // link that is not followed, a file where a directory is wanted):
        // a case variant is never taken in its place.
        return fd;
    }
    // Followed, a dangling symbolic link is there as spelled too.
    struct stat info {};
    if (links == Links::follow && fstatat(dirfd, component, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return -1;
    }
    std::string found;
    if (find_name_without_case(dirfd, component, found) != 1) {
        errno = ENOENT;
        return -1;
    }
    return open_at(dirfd, found.c_str(), flags, links);
}

SplitPath split_path(const char* path) {
    SplitPath split;
    split.from_root = is_separator(path[0]);
    std::string current;
    for (const char* p = path;; ++p) {
        if (*p == '\0') {
            split.file_name = std::move(current);
            return split;
        }
        if (!is_separator(*p)) {
            current += *p;
        } else if (!current.empty()) {
            split.directories.push_back(std::move(current));
            current.clear();
        }
    }
}

int open_directories(int dirfd, const std::vector<std::string>& directories, Links links) {
    int at = dirfd;
    for (const std::string& component : directories) {
        if (links == Links::never && component == ".") {
            continue;
        }
        if (links == Links::never && component == "..") {
            close_owned(at != dirfd ? at : -1);
            errno = EACCES;
            return -1;
        }
        const int below = open_component(at, component.c_str(), directory_flags, links);
        close_owned(at != dirfd ? at : -1);
        if (below < 0) {
            return -1;
        }
        at = below;
    }
    return at != dirfd ? at : open_at(dirfd, ".", directory_flags, links);
}

int open_path_directory(const SplitPath& split) {
    int start = AT_FDCWD;
    if (split.from_root) {
        start = open_at(AT_FDCWD, "/", directory_flags, Links::follow);
        if (start < 0) {
            return -1;
        }
    }
    if (split.directories.empty()) {
        return start;
    }
    const int directory = open_directories(start, split.directories, Links::follow);
    close_owned(start);
    return directory;
}

int host_directory_of(int dirfd, const char* path, KeptListings* kept, std::string& file_name) {
    SplitPath split = split_path(path);
    file_name = std::move(split.file_name);
    if (split.directories.empty()) {
        return dirfd;
    }
    if (kept == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The directory resolved last serves again for the same directory part
    // under the same directory, whatever number the caller now gives it.
    struct stat start {};
    if (fstatat(dirfd, "", &start, AT_EMPTY_PATH) != 0) {
        return -1;
    }
    if (kept->last_directory >= 0 && kept->last_start_device == start.st_dev &&
        kept->last_start_inode == start.st_ino && kept->last_part == split.directories) {
        return kept->last_directory;
    }
    close_owned(kept->last_directory);
    kept->last_directory = -1;
    const int directory = open_directories(dirfd, split.directories, Links::never);
    if (directory < 0) {
        return -1;
    }
    kept->last_start_device = start.st_dev;
    kept->last_start_inode = start.st_ino;
    kept->last_part = std::move(split.directories);
    kept->last_directory = directory;
    return directory;
}

std::vector<std::string> host_path_parts(const char* path) {
    SplitPath split = split_path(path);
    std::vector<std::string> parts;
    for (std::string& directory : split.directories) {
        if (directory != ".") {
            parts.push_back(std::move(directory));
        }
    }
    parts.push_back(std::move(split.file_name));
    return parts;
}

int path_exists(const char* path) {
    SplitPath split = split_path(path);
    // A path that ends in a separator names its last directory.
    if (split.file_name.empty()) {
        if (split.directories.empty()) {
            return split.from_root ? 1 : 0;
        }
        split.file_name = std::move(split.directories.back());
        split.directories.pop_back();
    }
    const int directory = open_path_directory(split);
    if (directory == -1) {
        return 0;
    }
    const int exists = host_exists_at(directory, split.file_name.c_str(), nullptr);
    close_owned(directory);
    return exists == 1 ? 1 : 0;
}
