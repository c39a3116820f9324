// A set of hashes of names folded to lower case (folded_name_hash), which
// tells in memory whether a directory may hold a name that differs from
// another only in case: the listings of the directories names are tested
// and created in keep one each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A set of 64-bit hashes in buckets chosen by the hashes' top bits, each
// bucket sorted. Buckets stay a few hundred hashes long, so an insertion
// moves at most a few kilobytes, and they grow by an eighth at a time, so
// the set takes about 9 bytes a hash and never holds two copies of itself.
class FoldedNameSet {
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
