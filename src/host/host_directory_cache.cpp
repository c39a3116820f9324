// Kept listings of directories as sets of hashes of folded names, and the
// scans that find a name itself when a hash matches.
#include "host/host_directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/ascii_text.h"
#include "host/folded_name_set.h"
#include "host/host_internal.h"

namespace {

// Only the letters A to Z are folded: the bytes of a name are compared as
// they are stored on disk, whatever character set they belong to.
unsigned char folded(unsigned char c) { return static_cast<unsigned char>(ascii_lower(static_cast<char>(c))); }

bool same_folded(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        if (folded(static_cast<unsigned char>(a[i])) != folded(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return a[i] == '\0' && i == b.size();
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int open_directory(const std::string& directory) {
    int fd = -1;
    do {
        fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Calls visit(name) for every entry of the open directory; takes over fd.
// False when the directory could not be read to its end.
template <typename Visit>
bool for_each_entry(int fd, Visit visit) {
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        close(fd);
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        visit(entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(directory);
    return complete;
}

}  // namespace

struct DirectoryListing {
    // The directory's change time when it was listed. Any name added to or
    // removed from the directory since then, by this run or another process,
    // has moved it on.
    timespec changed{};
    FoldedNameSet hashes;
    // The last name found through a matching hash, and what it was found as:
    // the directories of a path are looked up again for each file in them.
    std::string last_asked;
    std::string last_found;
};

namespace {

// Every listing made in this run, by the directory's device and inode, and
// the listing each host path reached.
std::map<std::pair<dev_t, ino_t>, std::unique_ptr<DirectoryListing>> listings;
std::unordered_map<std::string, DirectoryListing*> listing_of_path;

DirectoryListing* list_directory(const std::string& directory) {
    const int fd = open_directory(directory);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<DirectoryListing>& held = listings[{info.st_dev, info.st_ino}];
    if (held != nullptr && same_time(held->changed, info.st_ctim)) {
        // The same directory, reached by another path, unchanged since it
        // was listed.
        close(fd);
        return held.get();
    }
    if (held == nullptr) {
        held = std::make_unique<DirectoryListing>();
    }
    DirectoryListing* listing = held.get();
    // A directory changed since its listing (files this run created in it,
    // or an inode that now belongs to another directory) is listed afresh.
    listing->changed = info.st_ctim;
    listing->hashes.clear();
    listing->last_asked.clear();
    const bool complete =
        for_each_entry(fd, [listing](const char* name) { listing->hashes.insert(folded_name_hash(name)); });
    if (!complete) {
        listing->changed = timespec{};
        return nullptr;
    }
    return listing;
}

}  // namespace

uint64_t folded_name_hash(const char* name) {
    // FNV-1a over the folded bytes, then a finalizer that spreads every byte
    // over the top bits, which choose a hash's bucket.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char* p = name; *p != '\0'; ++p) {
        hash ^= folded(static_cast<unsigned char>(*p));
        hash *= 0x100000001b3u;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53u;
    hash ^= hash >> 33;
    return hash;
}

DirectoryListing* directory_listing(const std::string& directory) {
    const auto known = listing_of_path.find(directory);
    if (known != listing_of_path.end()) {
        return known->second;
    }
    DirectoryListing* listing = list_directory(directory);
    listing_of_path.emplace(directory, listing);
    return listing;
}

bool find_name_by_scan(const std::string& directory, const std::string& name, std::string& found) {
    const int fd = open_directory(directory);
    if (fd < 0) {
        return false;
    }
    bool matched = false;
    const bool complete = for_each_entry(fd, [&](const char* entry) {
        if (same_folded(entry, name) && (!matched || std::strcmp(entry, found.c_str()) < 0)) {
            found = entry;
            matched = true;
        }
    });
    return complete && matched;
}

bool find_listed_name(DirectoryListing& listing, const std::string& directory, const std::string& name,
                      std::string& found) {
    if (!listing.hashes.contains(folded_name_hash(name.c_str()))) {
        return false;
    }
    if (!listing.last_asked.empty() && name == listing.last_asked &&
        entry_exists(join_path(directory, listing.last_found))) {
        found = listing.last_found;
        return true;
    }
    if (!find_name_by_scan(directory, name, found)) {
        return false;
    }
    listing.last_asked = name;
    listing.last_found = found;
    return true;
}

void reserve_listed_name(DirectoryListing& listing, uint64_t name_hash) { listing.hashes.reserve_for(name_hash); }

void add_listed_name(DirectoryListing& listing, uint64_t name_hash) { listing.hashes.insert(name_hash); }

void forget_directory_listings() {
    listing_of_path.clear();
    listings.clear();
}
