// DOS names on a POSIX file system: both separators, and letters matched
// without regard to case when a name does not exist as spelled.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_directory_cache.h"
#include "host/host_internal.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The name under which component exists in directory: as spelled, or else
// the first in byte order of the names that differ from it only in case.
bool find_in_directory(const std::string& directory, const std::string& component, CaseLookup lookup,
                       std::string& found) {
    if (entry_exists(join_path(directory, component))) {
        found = component;
        return true;
    }
    if (lookup == CaseLookup::scan_once) {
        return find_name_by_scan(directory, component, found);
    }
    DirectoryListing* listing = directory_listing(directory);
    return listing != nullptr && find_listed_name(*listing, directory, component, found);
}

// Splits a DOS-style path into its root ("" or "/") and its components;
// empty components (doubled separators) are dropped.
std::vector<std::string> split_path(const char* dos_path, std::string& root) {
    root.assign(is_separator(dos_path[0]) ? 1 : 0, '/');
    std::vector<std::string> components;
    std::string current;
    for (const char* p = dos_path;; ++p) {
        if (*p == '\0' || is_separator(*p)) {
            if (!current.empty()) {
                components.push_back(current);
                current.clear();
            }
            if (*p == '\0') {
                return components;
            }
        } else {
            current += *p;
        }
    }
}

// Resolves the first `count` components below root; the result is the host
// path of an existing entry.
bool resolve_components(const std::string& root, const std::vector<std::string>& components,
                        std::size_t count, CaseLookup lookup, std::string& host_path) {
    host_path = root;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& component = components[i];
        if (component == "." || component == "..") {
            host_path = join_path(host_path, component);
            continue;
        }
        std::string found;
        if (!find_in_directory(host_path, component, lookup, found)) {
            return false;
        }
        host_path = join_path(host_path, found);
    }
    return true;
}

}  // namespace

bool entry_exists(const std::string& host_path) {
    struct stat info {};
    return lstat(host_path.c_str(), &info) == 0;
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    if (directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

bool resolve_existing_path(const char* dos_path, CaseLookup lookup, std::string& host_path) {
    std::string root;
    const std::vector<std::string> components = split_path(dos_path, root);
    if (components.empty()) {
        host_path = root;  // "/" alone exists; the empty name does not
        return !root.empty();
    }
    return resolve_components(root, components, components.size(), lookup, host_path);
}

bool resolve_path_for_create(const char* dos_path, std::string& host_path, PendingName& pending) {
    const std::size_t length = std::strlen(dos_path);
    if (length == 0 || is_separator(dos_path[length - 1])) {
        return false;
    }
    std::string root;
    const std::vector<std::string> components = split_path(dos_path, root);
    std::string directory;
    if (components.empty() ||
        !resolve_components(root, components, components.size() - 1, CaseLookup::kept_listing, directory)) {
        return false;
    }
    // A new file is never made beside one whose name differs only in case:
    // to DOS that is the same name. The name as spelled is not looked for:
    // the exclusive create refuses it.
    const std::string& name = components.back();
    pending = PendingName{};
    if (DirectoryListing* listing = directory_listing(directory)) {
        std::string existing;
        if (find_listed_name(*listing, directory, name, existing)) {
            return false;
        }
        pending.listing = listing;
        pending.hash = folded_name_hash(name.c_str());
        reserve_listed_name(*listing, pending.hash);
    }
    host_path = join_path(directory, name);
    return true;
}

void remember_new_entry(const PendingName& pending) {
    if (pending.listing != nullptr) {
        add_listed_name(*pending.listing, pending.hash);
    }
}

int path_exists(const char* path) {
    std::string host_path;
    return resolve_existing_path(path, CaseLookup::kept_listing, host_path) ? 1 : 0;
}
