// Directory listings kept for the run: every name of a directory, and for
// each name folded to lower case the listed name that comes first in byte
// order.
#include "host/host_directory_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

struct DirectoryListing {
    // The directory's change time when it was listed. Any name added to or
    // removed from the directory since then, by this run or another process,
    // has moved it on.
    timespec changed{};
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> first_by_folded_name;
};

namespace {

// Every listing made in this run, by the directory's device and inode, and
// the listing each host path reached.
std::map<std::pair<dev_t, ino_t>, std::unique_ptr<DirectoryListing>> listings;
std::unordered_map<std::string, DirectoryListing*> listing_of_path;

// Only the letters A to Z are folded: the bytes of a name are compared as
// they are stored on disk, whatever character set they belong to.
std::string fold_ascii_case(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads every entry of the open directory into the listing; takes over fd.
bool read_entries(int fd, DirectoryListing& listing) {
    DIR* directory = fdopendir(fd);
    if (directory == nullptr) {
        close(fd);
        return false;
    }
    listing.names.clear();
    listing.first_by_folded_name.clear();
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        add_listed_name(listing, entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(directory);
    return complete;
}

DirectoryListing* list_directory(const std::string& directory) {
    int fd = -1;
    do {
        fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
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
    if (!read_entries(fd, *listing)) {
        listing->changed = timespec{};
        return nullptr;
    }
    return listing;
}

}  // namespace

DirectoryListing* directory_listing(const std::string& directory) {
    const auto known = listing_of_path.find(directory);
    if (known != listing_of_path.end()) {
        return known->second;
    }
    DirectoryListing* listing = list_directory(directory);
    listing_of_path.emplace(directory, listing);
    return listing;
}

bool find_listed_name(const DirectoryListing& listing, const std::string& name, std::string& found) {
    if (listing.names.count(name) != 0) {
        found = name;
        return true;
    }
    const auto match = listing.first_by_folded_name.find(fold_ascii_case(name));
    if (match == listing.first_by_folded_name.end()) {
        return false;
    }
    found = match->second;
    return true;
}

void add_listed_name(DirectoryListing& listing, const std::string& name) {
    if (!listing.names.insert(name).second) {
        return;
    }
    auto [slot, added] = listing.first_by_folded_name.emplace(fold_ascii_case(name), name);
    if (!added && name < slot->second) {
        slot->second = name;
    }
}
