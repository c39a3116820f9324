// Kept listings of directories: testing a name for a case variant in memory,
// read again when anyone else changed the directory.
#include "host/host_kept_listings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "host/host.h"
#include "host/host_directory_names.h"
#include "host/host_internal.h"

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// fstat of dirfd, AT_FDCWD included, and also of a descriptor that only
// names its directory.
bool stat_directory(int dirfd, struct stat& info) { return fstatat(dirfd, "", &info, AT_EMPTY_PATH) == 0; }

bool exists_as_spelled(int dirfd, const char* name) {
    struct stat info {};
    return fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

KeptListings* host_new_kept_listings() { return new (std::nothrow) KeptListings; }

void host_free_kept_listings(KeptListings* kept) { delete kept; }

DirectoryListing* current_listing(KeptListings& kept, int dirfd) {
    struct stat info {};
    if (!stat_directory(dirfd, info)) {
        return nullptr;
    }
    DirectoryListing& listing = kept.listed[{info.st_dev, info.st_ino}];
    if (listing.listed && same_time(listing.changed, info.st_ctim)) {
        return &listing;
    }
    // Never read, or changed by someone else since: a name made, removed or
    // renamed, or an inode that now belongs to another directory. The
    // change time is the one from before the reading, so that a change made
    // while it reads moves it on and the next test reads again.
    listing.hashes.clear();
    listing.listed = list_folded_names(dirfd, listing.hashes);
    listing.changed = info.st_ctim;
    return listing.listed ? &listing : nullptr;
}

void add_to_listing(DirectoryListing& listing, int dirfd, uint64_t hash, bool created) {
    listing.hashes.insert(hash);
    if (!created) {
        return;
    }
    struct stat info {};
    if (stat_directory(dirfd, info)) {
        listing.changed = info.st_ctim;
    } else {
        listing.listed = false;
    }
}

DirectoryListing* listing_just_tested(KeptListings& kept, int dirfd, uint64_t name_hash) {
    DirectoryListing* const listing = kept.just_tested;
    kept.just_tested = nullptr;
    if (listing != nullptr && kept.just_tested_in == dirfd && kept.just_tested_name == name_hash && listing->listed) {
        return listing;
    }
    return current_listing(kept, dirfd);
}

void forget_listing(KeptListings& kept, int dirfd) {
    struct stat info {};
    if (stat_directory(dirfd, info)) {
        const auto listed = kept.listed.find({info.st_dev, info.st_ino});
        if (listed != kept.listed.end()) {
            listed->second.listed = false;
        }
    }
}

int host_exists_at(int dirfd, const char* name, KeptListings* kept) {
    if (kept != nullptr) {
        DirectoryListing* listing = current_listing(*kept, dirfd);
        kept->just_tested = listing;
        kept->just_tested_in = dirfd;
        kept->just_tested_name = folded_name_hash(name);
        if (listing == nullptr) {
            // A case variant cannot be ruled out.
            const int why = errno;
            if (exists_as_spelled(dirfd, name)) {
                return 1;
            }
            errno = why;
            return -1;
        }
        // No name of the same folded hash: none in any case, without a
        // system call beyond the fstat.
        if (!listing->hashes.contains(folded_name_hash(name))) {
            return 0;
        }
    }
    if (exists_as_spelled(dirfd, name)) {
        return 1;
    }
    std::string found;
    return find_name_without_case(dirfd, name, found);
}
