/*
 * Builds a small directory tree for fuzz targets to run in, and ends the process when a run leaves
 * anything other than new non-directory entries in the places open to it. The tree is made once;
 * its entries' states are recorded, and the process moves into work/. After that each input is
 * written over the archive, the target runs, the new files can be described as text, and the check
 * deletes them and compares the rest with the record. Extraction directories are separate copies
 * of the same layout under work/, made and taken down by name. They must be taken down before the
 * whole tree is checked, since the check treats an unrecorded directory as a breach.
 */
#include "scratch_tree.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a made entry must still look like.
struct KnownEntry {
    // Must be spelled just as new_entries_in builds it, "work/D" and not "./work/D", because
    // is_known compares the strings.
    std::string path;  // relative to base/
    struct stat status;
};

std::string base;
// Paths are resolved against this descriptor, so they keep their meaning after the process changes
// its current directory.
int base_fd = -1;
// Holds everything made in the main tree except IN.OVK, whose size and time change with each
// input.
std::vector<KnownEntry> known;
// What each extraction directory held when it was made, by its path.
std::vector<std::pair<std::string, std::vector<KnownEntry>>> extraction_directories;
const char* const archive_name = "../IN.OVK";

// abort() skips the atexit handlers, so the private directories stay on disk as the failing input
// left them.
[[noreturn]] void breach(const std::string& what) {
    std::fprintf(stderr, "scratch tree breached: %s\n", what.c_str());
    std::abort();
}

void must(bool done, const char* what) {
    if (!done) {
        std::perror(what);
        std::abort();
    }
}

// O_EXCL makes a name that already exists an error, so this cannot write into an older file or
// through a link.
void make_file(const char* path, const char* text) {
    const int fd = openat(base_fd, path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    must(fd >= 0, path);
    must(write(fd, text, std::char_traits<char>::length(text)) >= 0, path);
    close(fd);
}

// Links are not followed: work/LINK points at a file that does not exist, so following it would
// fail, and it is the link itself that has to stay the same.
struct stat status_of(const char* path) {
    struct stat status {};
    if (fstatat(base_fd, path, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        breach(std::string(path) + " is gone");
    }
    return status;
}

bool same(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool is_known(const std::string& path, const std::vector<KnownEntry>& held) {
    for (const KnownEntry& entry : held) {
        if (path == entry.path) return true;
    }
    return false;
}

// The paths (relative to base/) of the entries in directory that were not
// there when it was made (held), in name order.
std::vector<std::string> new_entries_in(const char* directory, const std::vector<KnownEntry>& held = known) {
    const int fd = openat(base_fd, directory, O_RDONLY | O_DIRECTORY);
    must(fd >= 0, directory);
    // The stream takes over fd, and closedir closes it. A fresh descriptor is opened for each
    // listing, so reading starts at the first entry.
    DIR* listing = fdopendir(fd);
    must(listing != nullptr, directory);
    std::vector<std::string> created;
    while (const dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = std::string(directory) == "." ? name : std::string(directory) + "/" + name;
        if (!is_known(path, held)) created.push_back(path);
    }
    closedir(listing);
    std::sort(created.begin(), created.end());
    return created;
}

// Removes the files a run created in directory (relative to base/); a
// directory, or anything in base/ itself, is a breach.
void clear_new_entries(const char* directory, bool may_hold_new_files, const std::vector<KnownEntry>& held = known) {
    const std::vector<std::string> created = new_entries_in(directory, held);
    // All new entries are checked before the first is deleted, so a breach leaves every one of
    // them in place.
    for (const std::string& path : created) {
        if (!may_hold_new_files) breach("new entry " + path + " outside the current directory");
        struct stat status {};
        must(fstatat(base_fd, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0, path.c_str());
        if (S_ISDIR(status.st_mode)) breach("a directory was created: " + path);
    }
    for (const std::string& path : created) {
        must(unlinkat(base_fd, path.c_str(), 0) == 0, path.c_str());
    }
}

// Appends each new file of directory, in name order: its name (without the
// first `prefix` characters of its path), mode, size, modification time and
// bytes.
void describe_new_entries(const char* directory, std::string& description, const std::vector<KnownEntry>& held = known,
                          std::size_t prefix = 0) {
    const std::vector<std::string> created = new_entries_in(directory, held);
    for (const std::string& path : created) {
        struct stat status {};
        must(fstatat(base_fd, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0, path.c_str());
        // A file whose stored date could not be set keeps the time it was
        // made, which two runs cannot share: such a time counts as "now".
        const bool made_now = std::labs(static_cast<long>(status.st_mtim.tv_sec - std::time(nullptr))) < 120;
        // The mode holds the file type bits too, so a link and a regular file of the same name
        // give different text.
        description += path.substr(prefix) + " mode " + std::to_string(status.st_mode) + " size " +
                       std::to_string(status.st_size) + " time " +
                       (made_now ? std::string("now") : std::to_string(status.st_mtim.tv_sec)) + "\n";
        if (S_ISREG(status.st_mode)) {
            const int file = openat(base_fd, path.c_str(), O_RDONLY | O_NOFOLLOW);
            must(file >= 0, path.c_str());
            char buffer[4096];
            for (ssize_t n = read(file, buffer, sizeof buffer); n > 0; n = read(file, buffer, sizeof buffer)) {
                description.append(buffer, static_cast<std::size_t>(n));
            }
            close(file);
        }
    }
}

// The directories' own times change as files come and go; their entries
// are what counts, and those are checked apart.
void check_unchanged(const std::vector<KnownEntry>& held) {
    for (const KnownEntry& entry : held) {
        const struct stat now = status_of(entry.path.c_str());
        const bool directory = S_ISDIR(entry.status.st_mode);
        if (directory ? now.st_ino != entry.status.st_ino || now.st_mode != entry.status.st_mode
                      : !same(now, entry.status)) {
            breach(entry.path + " was changed");
        }
    }
}

// Filled before the handler is registered for the first time and read only at exit.
std::vector<std::string> private_directories;

void remove_private_directories() {
    // With an error code, a directory that cannot be removed does not stop the loop from going on
    // to the next.
    std::error_code ignored;
    for (const std::string& directory : private_directories) {
        std::filesystem::remove_all(directory, ignored);
    }
}

}  // namespace

std::string make_private_directory() {
    struct stat status {};
    const bool in_memory = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
                           access("/dev/shm", W_OK) == 0;
    std::string pattern = in_memory ? "/dev/shm/deovk-fuzz-XXXXXX" : "/tmp/deovk-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real path from here on.
    must(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    if (private_directories.empty()) {
        std::atexit(remove_private_directories);
    }
    private_directories.push_back(pattern);
    return pattern;
}

// Writes over the file in place and then cuts it to length. When 30 bytes replace 100, the first
// 30 are overwritten and ftruncate drops the other 70, which would otherwise trail the new input.
// A size of 0 empties the file.
void overwrite_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    must(fd >= 0, path.c_str());
    must(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), path.c_str());
    must(ftruncate(fd, static_cast<off_t>(size)) == 0, path.c_str());
    close(fd);
}

// Has to run before the other tree functions, which rely on base, base_fd and known. The name
// returned is relative to work/, so it holds only while that is the current directory.
const char* make_scratch_tree() {
    base = make_private_directory();
    base_fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    must(base_fd >= 0, base.c_str());
    make_file("IN.OVK", "");
    make_file("OUTSIDE.TXT", "outside\n");
    must(mkdirat(base_fd, "work", 0755) == 0, "work");
    make_file("work/KEEP.TXT", "keep\n");
    make_file("work/low.txt", "low\n");
    must(mkdirat(base_fd, "work/D", 0755) == 0, "work/D");
    make_file("work/D/OLD.TXT", "old\n");
    // The target is missing on purpose: a write that follows the link creates GONE.TXT in base/,
    // where check_scratch_tree reports it as a new entry.
    must(symlinkat("../GONE.TXT", base_fd, "work/LINK") == 0, "work/LINK");
    // A symbolic link to a directory outside the current one, with a
    // directory in it: nothing may be written through it.
    must(mkdirat(base_fd, "ELSEWHERE", 0755) == 0, "ELSEWHERE");
    must(mkdirat(base_fd, "ELSEWHERE/D", 0755) == 0, "ELSEWHERE/D");
    must(symlinkat("../ELSEWHERE", base_fd, "work/TO") == 0, "work/TO");
    for (const char* path : {".", "OUTSIDE.TXT", "work", "work/KEEP.TXT", "work/low.txt", "work/D",
                             "work/D/OLD.TXT", "work/LINK", "ELSEWHERE", "ELSEWHERE/D", "work/TO"}) {
        known.push_back(KnownEntry{path, status_of(path)});
    }
    must(chdir((base + "/work").c_str()) == 0, "chdir");
    return archive_name;
}

void write_archive(const std::uint8_t* data, std::size_t size) {
    overwrite_file(base + "/IN.OVK", data, size);
}

// Call this before check_scratch_tree, which deletes the files described here.
std::string describe_files_made() {
    std::string description;
    describe_new_entries("work", description);
    describe_new_entries("work/D", description);
    return description;
}

void check_scratch_tree() {
    clear_new_entries("work", true);
    clear_new_entries("work/D", true);
    clear_new_entries("ELSEWHERE", false);
    clear_new_entries("ELSEWHERE/D", false);
    check_unchanged(known);
    // base/ may hold only what was made there, and IN.OVK.
    known.push_back(KnownEntry{"IN.OVK", {}});
    // IN.OVK is added to the list after check_unchanged has run, because its status is blank and
    // would not match. It is taken off again so that the next check does not compare it.
    clear_new_entries(".", false);
    known.pop_back();
}

// The caller owns the descriptor returned; taking the directory down works by path and does not
// close it. A name can be used again only after that, since mkdirat fails on an existing one.
int make_extraction_directory(const char* name) {
    const std::string top = std::string("work/") + name;
    must(mkdirat(base_fd, top.c_str(), 0755) == 0, top.c_str());
    make_file((top + "/KEEP.TXT").c_str(), "keep\n");
    make_file((top + "/low.txt").c_str(), "low\n");
    must(mkdirat(base_fd, (top + "/D").c_str(), 0755) == 0, "D");
    make_file((top + "/D/OLD.TXT").c_str(), "old\n");
    // These links are absolute because the directory lies one level deeper than work/:
    // "../GONE.TXT" would lead to work/GONE.TXT here, not to base/.
    must(symlinkat((base + "/GONE.TXT").c_str(), base_fd, (top + "/LINK").c_str()) == 0, "LINK");
    must(symlinkat((base + "/ELSEWHERE").c_str(), base_fd, (top + "/TO").c_str()) == 0, "TO");
    std::vector<KnownEntry> held;
    // The empty string stands for the top directory itself, so its inode and mode are checked too.
    for (const char* path : {"", "/KEEP.TXT", "/low.txt", "/D", "/D/OLD.TXT", "/LINK", "/TO"}) {
        held.push_back(KnownEntry{top + path, status_of((top + path).c_str())});
    }
    extraction_directories.emplace_back(top, std::move(held));
    const int fd = openat(base_fd, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(fd >= 0, top.c_str());
    return fd;
}

// Files written through TO are not looked for here; they stay in ELSEWHERE until
// check_scratch_tree finds them.
std::string take_extraction_directory(const char* name) {
    const std::string top = std::string("work/") + name;
    const auto made = std::find_if(extraction_directories.begin(), extraction_directories.end(),
                                   [&](const auto& directory) { return directory.first == top; });
    must(made != extraction_directories.end(), top.c_str());
    const std::vector<KnownEntry>& held = made->second;
    std::string description;
    // The prefix cuts off the directory's own path, so runs in differently named directories can
    // be compared. For name "A", top is "work/A" and the prefix 7, which turns "work/A/D/X" into
    // "D/X".
    describe_new_entries(top.c_str(), description, held, top.size() + 1);
    describe_new_entries((top + "/D").c_str(), description, held, top.size() + 1);
    clear_new_entries(top.c_str(), true, held);
    clear_new_entries((top + "/D").c_str(), true, held);
    check_unchanged(held);
    for (const char* path : {"/KEEP.TXT", "/low.txt", "/D/OLD.TXT", "/LINK", "/TO"}) {
        must(unlinkat(base_fd, (top + path).c_str(), 0) == 0, path);
    }
    // Only an empty directory can be removed this way, so the files go first, then D, then the
    // top.
    must(unlinkat(base_fd, (top + "/D").c_str(), AT_REMOVEDIR) == 0, "D");
    must(unlinkat(base_fd, top.c_str(), AT_REMOVEDIR) == 0, top.c_str());
    // held refers into this element, so the erase has to come after its last use.
    extraction_directories.erase(made);
    return description;
}
