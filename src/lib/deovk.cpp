// The C calls of libdeovk (include/deovk.h): each checks its arguments and
// the handle's state, and turns every failure, an exception included, into
// a result code, so that nothing throws across the C boundary.
#include "deovk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>

#include "host/dos_date_time.h"
#include "host/host.h"
#include "lib/archive_handle.h"
#include "lib/result_codes.h"

namespace {

// Runs a call's body; memory that runs out inside the standard library (the
// only exception it throws on these paths) becomes DEOVK_ERR_NO_MEMORY.
template <class Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return DEOVK_ERR_NO_MEMORY;
    }
}

// The structures' sizes in version 0.1, the fewest bytes a caller may pass:
// each ends where its last 0.1 field ends, padded to the structure's
// alignment, and stays so when later fields follow.
template <class Info>
constexpr std::size_t padded_size(std::size_t end) {
    return (end + alignof(Info) - 1) / alignof(Info) * alignof(Info);
}
constexpr std::size_t archive_info_size_0_1 =
    padded_size<deovk_archive_info>(offsetof(deovk_archive_info, start_offset) + sizeof(int64_t));
constexpr std::size_t entry_info_size_0_1 =
    padded_size<deovk_entry_info>(offsetof(deovk_entry_info, decodable) + sizeof(int));
// The 0.1 layout in numbers on LP64 hosts (x86-64, arm64): a field put
// before the last 0.1 one, or a 0.1 field's type changed, would break the
// callers of 0.1, and fails here.
static_assert(sizeof(void*) != 8 || (offsetof(deovk_archive_info, start_offset) == 32 && archive_info_size_0_1 == 40));
static_assert(sizeof(void*) != 8 || (offsetof(deovk_entry_info, decodable) == 88 && entry_info_size_0_1 == 96));

// Copies the library's fields into the caller's structure, as far as both
// reach, and tells the caller how far that is.
template <class Info>
void hand_over(Info& filled, Info* info) {
    const std::size_t size = std::min(info->struct_size, sizeof filled);
    filled.struct_size = size;
    std::memcpy(info, &filled, size);
}

// DEOVK_OK when the handle may read the archive, else why not.
int usable(const deovk_archive* archive) {
    if (archive == nullptr) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (archive->busy) {
        return DEOVK_ERR_BUSY;
    }
    return archive->open ? DEOVK_OK : DEOVK_ERR_CLOSED;
}

// Marks the handle busy while a call that may call back runs on it, so that
// a callback's call on the same handle is refused rather than let change
// what the running call stands on; a deovk_free made meanwhile takes effect
// when the call ends.
class BusyHandle {
public:
    explicit BusyHandle(deovk_archive* archive) : archive_(archive) { archive_->busy = true; }
    BusyHandle(const BusyHandle&) = delete;
    BusyHandle& operator=(const BusyHandle&) = delete;
    ~BusyHandle() {
        archive_->busy = false;
        if (archive_->free_when_idle) {
            delete archive_;
        }
    }

private:
    deovk_archive* archive_;
};

// As usable, and there is a current entry.
int usable_entry(const deovk_archive* archive) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    return archive->has_entry ? DEOVK_OK : DEOVK_ERR_NO_ENTRY;
}

deovk_date_time date_time_of(uint32_t packed) {
    const DosDateTime fields = unpack_dos_date_time(packed);
    return {fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second};
}

int64_t seconds_of(uint32_t packed) {
    int64_t seconds = -1;
    return host_seconds_of_dos_time(packed, seconds) ? seconds : -1;
}

// Opens a handle on a reading stream over fd, which it owns from here on;
// unseekable is the code for a descriptor that cannot be read by position.
int open_on_descriptor(int fd, deovk_archive** archive, int unseekable) {
    // Each handle reads at positions of its own, whoever else moves the
    // descriptor's offset: a pipe or a terminal cannot be read so.
    if (lseek(fd, 0, SEEK_CUR) < 0) {
        close(fd);
        return unseekable;
    }
    HostStream* stream = host_stream_on_descriptor(fd, OpenMode::read);
    if (stream == nullptr) {
        close(fd);
        return DEOVK_ERR_CANNOT_OPEN;
    }
    auto* opened = new (std::nothrow) deovk_archive;
    if (opened == nullptr) {
        host_close(stream);
        return DEOVK_ERR_NO_MEMORY;
    }
    // As the program does; a code page the host does not know keeps names as
    // stored.
    host_load_code_page(std::getenv("DEOVK_CODEPAGE"), opened->code_page);
    if (const Status status = open_archive(*opened, stream); status != Status::ok) {
        delete opened;
        return code_of(status);
    }
    *archive = opened;
    return DEOVK_OK;
}

// A descriptor above 2 for fd, closed on exec; -1 when none can be had.
int duplicate_above_standard(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

}  // namespace

extern "C" {

const char* deovk_version(void) { return DEOVK_VERSION_STRING; }

unsigned deovk_version_number(void) { return DEOVK_VERSION_NUMBER; }

const char* deovk_strerror(int code) { return text_of_code(code); }

int deovk_open_path(const char* path, deovk_archive** archive) {
    if (archive != nullptr) {
        *archive = nullptr;
    }
    if (path == nullptr || archive == nullptr) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    return guarded([&]() -> int {
        int fd = -1;
        do {
            fd = open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return DEOVK_ERR_CANNOT_OPEN;
        }
        // Descriptors 0 to 2 stay the caller's standard streams.
        if (fd <= STDERR_FILENO) {
            const int moved = duplicate_above_standard(fd);
            close(fd);
            if (moved < 0) {
                return DEOVK_ERR_CANNOT_OPEN;
            }
            fd = moved;
        }
        return open_on_descriptor(fd, archive, DEOVK_ERR_CANNOT_OPEN);
    });
}

int deovk_open_fd(int fd, deovk_archive** archive) {
    if (archive != nullptr) {
        *archive = nullptr;
    }
    if (fd < 0 || archive == nullptr) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    return guarded([&]() -> int {
        const int own = duplicate_above_standard(fd);
        if (own < 0) {
            return errno == EBADF ? DEOVK_ERR_INVALID_ARGUMENT : DEOVK_ERR_CANNOT_OPEN;
        }
        return open_on_descriptor(own, archive, DEOVK_ERR_INVALID_ARGUMENT);
    });
}

int deovk_get_archive_info(deovk_archive* archive, deovk_archive_info* info) {
    if (info == nullptr || info->struct_size < archive_info_size_0_1) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    const HeaderInfo& header = archive->main_header;
    deovk_archive_info filled{};
    filled.stored_name = header.name;
    filled.archiver_version = header.archiver_version;
    filled.min_version = header.min_version;
    filled.host_os = header.host_os;
    filled.flags = header.flags;
    filled.created_dos_time = header.time_stamp;
    // Writers of version 6 and later keep the modification date where
    // entries keep their compressed size.
    filled.has_modified_time = header.archiver_version > 5 ? 1 : 0;
    filled.modified_dos_time = header.archiver_version > 5 ? header.compressed_size : 0;
    filled.start_offset = archive->start_offset;
    hand_over(filled, info);
    return DEOVK_OK;
}

int deovk_next_entry(deovk_archive* archive) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    return guarded([&]() -> int { return next_entry(*archive); });
}

int deovk_get_entry_info(deovk_archive* archive, deovk_entry_info* info) {
    if (info == nullptr || info->struct_size < entry_info_size_0_1) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    const HeaderInfo& header = archive->pass.reader.header;
    deovk_entry_info filled{};
    filled.stored_name = header.name;
    filled.name = archive->name.c_str();
    filled.bare_name = archive->bare_name.c_str();
    filled.original_size = header.original_size;
    filled.compressed_size = header.compressed_size;
    filled.crc32 = header.file_crc;
    filled.method = static_cast<uint8_t>(header.method);
    filled.file_type = static_cast<uint8_t>(header.file_type);
    filled.host_os = header.host_os;
    filled.flags = header.flags;
    filled.archiver_version = header.archiver_version;
    filled.min_version = header.min_version;
    filled.file_mode = header.file_mode;
    filled.dos_time = header.time_stamp;
    filled.date_time = date_time_of(header.time_stamp);
    filled.mtime = seconds_of(header.time_stamp);
    filled.decodable = decodability(header);
    hand_over(filled, info);
    return DEOVK_OK;
}

int deovk_test_entry(deovk_archive* archive) {
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    return guarded([&]() -> int {
        const BusyHandle busy(archive);
        return test_current_entry(*archive, {});
    });
}

int deovk_read_entry(deovk_archive* archive, deovk_data_callback callback, void* user) {
    if (callback == nullptr) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    return guarded([&]() -> int {
        const BusyHandle busy(archive);
        return test_current_entry(*archive, {callback, user});
    });
}

int deovk_extract_entry(deovk_archive* archive, int dirfd, unsigned flags) {
    if ((flags & ~DEOVK_EXTRACT_PATHS) != 0) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (dirfd != AT_FDCWD) {
        struct stat info {};
        if (dirfd < 0 || fstat(dirfd, &info) != 0 || !S_ISDIR(info.st_mode)) {
            return DEOVK_ERR_INVALID_ARGUMENT;
        }
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    return guarded([&]() -> int {
        const BusyHandle busy(archive);
        return extract_current_entry(*archive, dirfd, (flags & DEOVK_EXTRACT_PATHS) != 0);
    });
}

int deovk_close(deovk_archive* archive) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    close_archive(*archive);
    return DEOVK_OK;
}

void deovk_free(deovk_archive* archive) {
    if (archive == nullptr) {
        return;
    }
    if (archive->busy) {
        // From a callback: the running call releases it as it returns.
        archive->free_when_idle = true;
        return;
    }
    delete archive;
}

}  // extern "C"
