// The listings a caller keeps of the directories it tests names in and
// creates files in, and the directory host_directory_of resolved last.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/folded_name_set.h"

// One directory's names, as hashes of their folded spellings.
struct DirectoryListing {
    bool listed = false;  // false: never read whole; read it before use
    // The directory's change time when it was read, or after a file was
    // created in it through the same KeptListings. Every name another
    // process adds or removes moves it on.
    timespec changed{};
    FoldedNameSet hashes;
};

struct KeptListings {
    KeptListings() = default;
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;
    ~KeptListings() {
        if (last_directory >= 0) {
            close(last_directory);
        }
    }

    // By the directory's device and inode, however the caller reaches it.
    std::map<std::pair<dev_t, ino_t>, DirectoryListing> listed;

    // What host_directory_of resolved last: the directory it started in (by
    // device and inode), the directory part, and the descriptor it opened.
    dev_t last_start_device = 0;
    ino_t last_start_inode = 0;
    std::vector<std::string> last_part;
    int last_directory = -1;

    // The listing host_exists_at has just found current, its directory and
    // the name tested (folded_name_hash), until the next create takes it.
    DirectoryListing* just_tested = nullptr;
    int just_tested_in = -1;
    uint64_t just_tested_name = 0;
};

// dirfd's listing in kept, read when it was never read, or when the
// directory's change time has moved since it was. nullptr when the
// directory cannot be stat'ed or read to its end.
DirectoryListing* current_listing(KeptListings& kept, int dirfd);

// Adds the name of hash to listing (room for it made before, so that nothing
// is allocated): a file just created in dirfd through this listing, or a name
// its exclusive create found taken. After a create the listing takes the
// directory's new change time, which that create moved on.
void add_to_listing(DirectoryListing& listing, int dirfd, uint64_t hash, bool created);

// dirfd's listing for the create of the name of name_hash that follows its
// exists test: the one that test found current, without looking at the
// directory again (a change between the test and the create is not seen
// either way: the create takes the directory's new change time); otherwise
// as current_listing.
DirectoryListing* listing_just_tested(KeptListings& kept, int dirfd, uint64_t name_hash);

// dirfd's listing in kept, when there is one, is to be read again before its
// next use: a name in it was removed.
void forget_listing(KeptListings& kept, int dirfd);
