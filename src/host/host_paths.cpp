// DOS names on a POSIX file system: both separators, and letters matched
// without regard to case when a name does not exist as spelled. Each
// directory is listed once, the first time a name in it is looked up; the
// files the tool creates are added to its listing.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_directory_cache.h"
#include "host/host_internal.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool entry_exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    if (directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// The name under which component exists in directory: as spelled, or else
// the first in byte order of the listed names that differ from it only in
// case. The directory's listing answers; a name as spelled that the listing
// lacks is looked for on disk as well (made since the listing, or in a
// directory that may be searched but not read), unless the caller is about
// to create it exclusively, which finds such a name by itself.
enum class SpelledName { look_on_disk, leave_to_exclusive_create };

bool find_in_directory(const std::string& directory, const std::string& component, SpelledName spelled,
                       std::string& found) {
    DirectoryListing* listing = directory_listing(directory);
    if (listing != nullptr && find_listed_name(*listing, component, found)) {
        return true;
    }
    if (spelled == SpelledName::look_on_disk && entry_exists(join(directory, component))) {
        if (listing != nullptr) {
            add_listed_name(*listing, component);
        }
        found = component;
        return true;
    }
    return false;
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
                        std::size_t count, std::string& host_path) {
    host_path = root;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& component = components[i];
        if (component == "." || component == "..") {
            host_path = join(host_path, component);
            continue;
        }
        std::string found;
        if (!find_in_directory(host_path, component, SpelledName::look_on_disk, found)) {
            return false;
        }
        host_path = join(host_path, found);
    }
    return true;
}

}  // namespace

bool resolve_existing_path(const char* dos_path, std::string& host_path) {
    std::string root;
    const std::vector<std::string> components = split_path(dos_path, root);
    if (components.empty()) {
        host_path = root;  // "/" alone exists; the empty name does not
        return !root.empty();
    }
    return resolve_components(root, components, components.size(), host_path);
}

bool resolve_path_for_create(const char* dos_path, std::string& host_path) {
    const std::size_t length = std::strlen(dos_path);
    if (length == 0 || is_separator(dos_path[length - 1])) {
        return false;
    }
    std::string root;
    const std::vector<std::string> components = split_path(dos_path, root);
    std::string directory;
    if (components.empty() ||
        !resolve_components(root, components, components.size() - 1, directory)) {
        return false;
    }
    // A new file is never made beside one whose name differs only in case:
    // to DOS that is the same name.
    std::string existing;
    if (find_in_directory(directory, components.back(), SpelledName::leave_to_exclusive_create, existing)) {
        return false;
    }
    host_path = join(directory, components.back());
    return true;
}

void remember_new_entry(const std::string& host_path) {
    const std::size_t slash = host_path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string()
                                  : slash == 0               ? std::string("/")
                                                             : host_path.substr(0, slash);
    if (DirectoryListing* listing = directory_listing(directory)) {
        add_listed_name(*listing, host_path.substr(slash + 1));
    }
}

int path_exists(const char* path) {
    std::string host_path;
    return resolve_existing_path(path, host_path) ? 1 : 0;
}
