// Files created under a directory descriptor, exclusively and never through
// a symbolic link, and removed again when none of their bytes reached the
// disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_directory_names.h"
#include "host/host_internal.h"
#include "host/host_kept_listings.h"

// The stream records dirfd and owns_directory only after the file was created, so on nullptr dirfd
// is still open and still the caller's, even when owns_directory is true.
HostStream* create_file_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept, bool register_for_exit,
                           bool owns_directory) {
    if (mode == OpenMode::read) {
        errno = EINVAL;
        return nullptr;
    }
    // The stream, its copy of the name and room for the name in the
    // directory's listing are all had before the create, so that nothing but
    // the writing can fail once the file exists.
    HostStream* stream = allocate_stream(stream_buffer_size, true);
    char* kept_name = stream != nullptr ? strdup(name) : nullptr;
    if (kept_name == nullptr) {
        if (stream != nullptr) {
            release_stream(stream);
        }
        // Set after the release, which may itself change errno.
        errno = ENOMEM;
        return nullptr;
    }
    const uint64_t hash = folded_name_hash(name);
    // When host_exists_at has just tested this very name in dirfd, its listing is taken over
    // without another fstat; nullptr (no listing can be had) does not stop the create.
    DirectoryListing* listing = kept != nullptr ? listing_just_tested(*kept, dirfd, hash) : nullptr;
    if (listing != nullptr) {
        listing->hashes.reserve_for(hash);
    }
    const int fd = open_at(dirfd, name, O_WRONLY | O_CREAT | O_EXCL, Links::never, 0666);
    const int saved = errno;
    // EEXIST also proves that the name is there, so its hash is added, but only a create of our
    // own moves the listing's change time on; otherwise the next test would read the whole
    // directory again.
    if (listing != nullptr && (fd >= 0 || saved == EEXIST)) {
        add_to_listing(*listing, dirfd, hash, fd >= 0);
    }
    if (fd < 0) {
        std::free(kept_name);
        release_stream(stream);
        errno = saved;
        return nullptr;
    }
    stream->fd = fd;
    stream->writing = true;
    stream->text_mode = mode == OpenMode::write_text;
    // The number is kept, not a duplicate: dirfd must stay open for as long as
    // host_close_abandoned may need it.
    stream->created_in = dirfd;
    stream->created_name = kept_name;
    stream->owns_directory = owns_directory;
    if (register_for_exit) {
        register_stream(stream);
    }
    return stream;
}

HostStream* host_create_at(int dirfd, const char* name, OpenMode mode, KeptListings* kept, bool register_for_exit) {
    return create_file_at(dirfd, name, mode, kept, register_for_exit, false);
}

void remove_if_nothing_reached_disk(HostStream* stream, int dirfd, const char* name) {
    // Bytes still held go out first when they can: a file that takes them
    // keeps them.
    host_flush(stream);
    struct stat opened {};
    struct stat named {};
    // A failed flush is not an error here: on a full disk the size stays 0 and the file goes. A
    // name that is now a symbolic link is not followed, so it fails the S_ISREG test and stays.
    if (fstat(stream->fd, &opened) == 0 && opened.st_size == 0 &&
        fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        unlinkat(dirfd, name, 0);
    }
}

void host_close_abandoned_at(HostStream* stream, int dirfd, const char* name) {
    if (stream->writing) {
        // Before the close, because both the flush and the fstat need the open descriptor.
        remove_if_nothing_reached_disk(stream, dirfd, name);
    }
    host_close(stream);
}

void host_close_abandoned(HostStream* stream) {
    if (stream->writing && stream->created_name != nullptr) {
        remove_if_nothing_reached_disk(stream, stream->created_in, stream->created_name);
    }
    host_close(stream);
}

bool host_file_id(const HostStream* stream, HostFileId& id) {
    struct stat opened {};
    if (fstat(stream->fd, &opened) != 0) {
        return false;
    }
    id = {static_cast<uint64_t>(opened.st_dev), static_cast<uint64_t>(opened.st_ino)};
    return true;
}

// Unlike remove_if_nothing_reached_disk, this removes the file whatever its size; device and inode
// alone decide.
void host_remove_made_at(int dirfd, const char* name, const HostFileId& id, KeptListings* kept) {
    struct stat named {};
    if (fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
        static_cast<uint64_t>(named.st_dev) == id.device && static_cast<uint64_t>(named.st_ino) == id.inode) {
        unlinkat(dirfd, name, 0);
    }
    // Done even when nothing was removed: a hash cannot be trusted to match the directory any
    // more, so the next test reads it again.
    if (kept != nullptr) {
        forget_listing(*kept, dirfd);
    }
}

void host_close_and_remove_made_at(HostStream* stream, int dirfd, const char* name, KeptListings* kept) {
    HostFileId id;
    // Taken while the descriptor is open; dirfd is used after the close, so it must not be one the
    // stream owns.
    const bool known = host_file_id(stream, id);
    host_close(stream);
    if (known) {
        host_remove_made_at(dirfd, name, id, kept);
    } else if (kept != nullptr) {
        forget_listing(*kept, dirfd);
    }
}
