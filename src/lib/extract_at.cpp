#include "lib/extract_at.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "deovk.h"
#include "entries/file_time.h"
#include "entries/output_name.h"
#include "entries/output_sink.h"
#include "host/ascii_text.h"
#include "host/host.h"

namespace {

// The path's components between '\' and '/' separators, empty ones (from
// doubled separators) dropped, as the command line resolves them; the last
// one stays even when empty, so that a name ending in a separator names no
// file.
std::vector<std::string> components_of(const std::string& path) {
    std::vector<std::string> components;
    std::string current;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) {
                components.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    components.push_back(current);
    return components;
}

// A directory descriptor that is closed when it goes, unless it is the
// caller's.
class DirectoryHandle {
public:
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle() { release(); }

    int fd() const { return fd_; }
    void take(int fd) {
        release();
        fd_ = fd;
        owned_ = true;
    }

private:
    void release() {
        if (owned_ && fd_ >= 0) {
            close(fd_);
        }
    }
    int fd_;
    bool owned_ = false;
};

}  // namespace

int extract_entry_at(deovk_archive& archive, int dirfd, bool with_paths) {
    const HeaderInfo& header = archive.reader.header;
    if (const int decodable = decodability(header); decodable != DEOVK_OK) {
        return decodable;
    }
    std::string name = with_paths ? archive.name : archive.bare_name;
    if (!header.made_on_dos()) {
        upcase_in_place(name.data());
    }
    if (!stays_in_current_directory(name.c_str())) {
        return DEOVK_ERR_UNSAFE_NAME;
    }
    const std::vector<std::string> components = components_of(name);
    const std::string& file_name = components.back();
    if (file_name.empty()) {
        return DEOVK_ERR_CANNOT_CREATE;
    }
    // Each directory is opened in the one above it, never through a
    // symbolic link, so no component can lead outside dirfd.
    DirectoryHandle directory(dirfd);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const int below = host_open_directory_at(directory.fd(), components[i].c_str());
        if (below < 0) {
            return DEOVK_ERR_CANNOT_CREATE;
        }
        directory.take(below);
    }
    if (archive.listings == nullptr) {
        archive.listings.reset(host_new_kept_listings());
        if (archive.listings == nullptr) {
            return DEOVK_ERR_NO_MEMORY;
        }
    }
    if (host_exists_at(directory.fd(), file_name.c_str(), archive.listings.get()) != 0) {
        return DEOVK_ERR_EXISTS;
    }
    const OpenMode mode = (header.file_type & 1) != 0 ? OpenMode::write_text : OpenMode::write_binary;
    HostStream* output = host_create_at(directory.fd(), file_name.c_str(), mode, archive.listings.get(), false);
    if (output == nullptr) {
        return errno == EEXIST ? DEOVK_ERR_EXISTS : errno == ENOMEM ? DEOVK_ERR_NO_MEMORY : DEOVK_ERR_CANNOT_CREATE;
    }
    EntryFileWriter file(header, output);
    LibrarySink sink(nullptr, nullptr, &file);
    const int decoded = decode_entry(archive, sink);
    if (decoded != DEOVK_OK && decoded != DEOVK_ERR_CRC) {
        // The file keeps the bytes written so far; one that received none
        // goes.
        host_close_abandoned_at(output, directory.fd(), file_name.c_str());
        return decoded;
    }
    apply_time_and_mode(output, header.time_stamp, header.file_mode, header.host_os);
    // A full disk may show only now, when the last buffered bytes go out: a
    // file that did not reach the disk whole is a failed write.
    if (host_close(output) != 0) {
        return DEOVK_ERR_WRITE;
    }
    return decoded;
}
