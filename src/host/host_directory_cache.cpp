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
#include "host/host_internal.h"

namespace {

// A set of 64-bit hashes in buckets chosen by the hashes' top bits, each
// bucket sorted. Buckets stay a few hundred hashes long, so an insertion
// moves at most a few kilobytes, and they grow by an eighth at a time, so
// the set takes about 9 bytes a hash and never holds two copies of itself.
class HashSet {
public:
    bool contains(uint64_t hash) const {
        const std::vector<uint64_t>& bucket = buckets_[bucket_of(hash)];
        return std::binary_search(bucket.begin(), bucket.end(), hash);
    }

    // After this, inserting that hash allocates nothing.
    void reserve_for(uint64_t hash) {
        if (count_ + 1 > buckets_.size() * bucket_target) {
            split_buckets();
        }
        std::vector<uint64_t>& bucket = buckets_[bucket_of(hash)];
        if (bucket.size() == bucket.capacity()) {
            bucket.reserve(room_for(bucket.size() + 1));
        }
    }

    void insert(uint64_t hash) {
        if (count_ + 1 > buckets_.size() * bucket_target) {
            split_buckets();
        }
        std::vector<uint64_t>& bucket = buckets_[bucket_of(hash)];
        const auto place = std::lower_bound(bucket.begin(), bucket.end(), hash);
        if (place != bucket.end() && *place == hash) {
            return;
        }
        if (bucket.size() == bucket.capacity()) {
            const auto offset = place - bucket.begin();
            bucket.reserve(room_for(bucket.size() + 1));
            bucket.insert(bucket.begin() + offset, hash);
        } else {
            bucket.insert(place, hash);
        }
        ++count_;
    }

    void clear() {
        buckets_.assign(1, {});
        bits_ = 0;
        count_ = 0;
    }

private:
    static constexpr std::size_t bucket_target = 256;

    static std::size_t room_for(std::size_t size) { return size + size / 8 + 4; }

    std::size_t bucket_of(uint64_t hash) const {
        return bits_ == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - bits_));
    }

    // Doubles the buckets: each splits at the next bit of its hashes, and is
    // released before the next one is split.
    void split_buckets() {
        std::vector<std::vector<uint64_t>> split(buckets_.size() * 2);
        const uint64_t next_bit = uint64_t{1} << (63 - bits_);
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            std::vector<uint64_t>& old = buckets_[i];
            const auto middle = std::partition_point(old.begin(), old.end(),
                                                     [next_bit](uint64_t hash) { return (hash & next_bit) == 0; });
            split[2 * i].reserve(room_for(static_cast<std::size_t>(middle - old.begin())));
            split[2 * i].assign(old.begin(), middle);
            split[2 * i + 1].reserve(room_for(static_cast<std::size_t>(old.end() - middle)));
            split[2 * i + 1].assign(middle, old.end());
            std::vector<uint64_t>().swap(old);
        }
        buckets_ = std::move(split);
        ++bits_;
    }

    std::vector<std::vector<uint64_t>> buckets_ = std::vector<std::vector<uint64_t>>(1);
    unsigned bits_ = 0;
    std::size_t count_ = 0;
};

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
    HashSet hashes;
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
