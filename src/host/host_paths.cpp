// DOS names on a POSIX file system: both separators, and letters matched
// without regard to case when a name does not exist as spelled.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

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

// The entry of directory whose name matches component without regard to
// case; of several, the one that sorts first, so the choice never depends on
// the order in which the directory lists them.
bool find_entry_ignoring_case(const std::string& directory, const std::string& component,
                              std::string& found) {
    DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(listing)) {
        if (equal_ignoring_ascii_case(component, entry->d_name) &&
            (!any || std::strcmp(entry->d_name, found.c_str()) < 0)) {
            found = entry->d_name;
            any = true;
        }
    }
    closedir(listing);
    return any;
}

// Splits a DOS-style path into its root ("" or "/") and its components;
// empty components (doubled separators) are dropped.
std::vector<std::string> split_path(const char* dos_path, std::string& root) {
    root = is_separator(dos_path[0]) ? "/" : "";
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
        std::string exact = join(host_path, component);
        if (component == "." || component == ".." || entry_exists(exact)) {
            host_path = exact;
            continue;
        }
        std::string found;
        if (!find_entry_ignoring_case(host_path, component, found)) {
            return false;
        }
        host_path = join(host_path, found);
    }
    return true;
}

std::string to_host_separators(const char* dos_path) {
    std::string path = dos_path;
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

}  // namespace

bool resolve_existing_path(const char* dos_path, std::string& host_path) {
    if (dos_path[0] == '\0') {
        return false;
    }
    std::string spelled = to_host_separators(dos_path);
    if (entry_exists(spelled)) {
        host_path = spelled;
        return true;
    }
    std::string root;
    const std::vector<std::string> components = split_path(dos_path, root);
    return !components.empty() &&
           resolve_components(root, components, components.size(), host_path);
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
    if (find_entry_ignoring_case(directory, components.back(), existing)) {
        return false;
    }
    host_path = join(directory, components.back());
    return true;
}

int path_exists(const char* path) {
    std::string host_path;
    return resolve_existing_path(path, host_path) ? 1 : 0;
}
