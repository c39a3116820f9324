// The C calls of libdeovk (include/deovk.h): each checks its arguments and
// the handle's state, and turns every failure, an exception included, into
// a result code, so that nothing throws across the C boundary.
#include "deovk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "entries/listing.h"
#include "host/host.h"
#include "lib/archive_handle.h"
#include "lib/pull_read.h"
#include "lib/result_codes.h"

namespace {

// Runs a call's body; memory that runs out inside the standard library (the
// only exception it throws on these paths) becomes DEOVK_ERR_NO_MEMORY.
template <class Body>
auto guarded(Body body) noexcept -> decltype(body()) {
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
// The structures of 0.2, whose first version is their smallest.
static_assert(sizeof(void*) != 8 || (sizeof(deovk_options) == 32 && sizeof(deovk_error) == 24));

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

// As usable, and there is a current entry.
int usable_entry(const deovk_archive* archive) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    return archive->has_entry ? DEOVK_OK : DEOVK_ERR_NO_ENTRY;
}

// Marks the handle busy while a call runs on it that may call back, so that
// a callback's call on the same handle is refused rather than let change
// what the running call stands on; a deovk_free made meanwhile takes effect
// when the call ends. A failure of the call is kept for deovk_last_error,
// with the host's errno as the failure left it; a success keeps the last.
class HandleCall {
public:
    explicit HandleCall(deovk_archive* archive) : archive_(archive), before_(archive->last_error) {
        archive_->busy = true;
        archive_->last_error.offset = -1;
        errno = 0;
    }
    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;
    ~HandleCall() {
        archive_->busy = false;
        if (archive_->free_when_idle) {
            delete archive_;
        }
    }

    void ended(long result) {
        const int system_error = errno;
        if (result >= 0) {
            archive_->last_error = before_;
            return;
        }
        const auto code = static_cast<int>(result);
        archive_->last_error.code = code;
        archive_->last_error.system_error = carries_errno(code) ? system_error : 0;
    }

private:
    static bool carries_errno(int code) {
        return code == DEOVK_ERR_READ || code == DEOVK_ERR_WRITE || code == DEOVK_ERR_CANNOT_CREATE ||
               code == DEOVK_ERR_NO_MEMORY;
    }
    deovk_archive* archive_;
    deovk_error before_;
};

// Runs body as a call on the handle: busy, guarded, its failure kept.
template <class Body>
auto call_on(deovk_archive* archive, Body body) -> decltype(body()) {
    return guarded([&]() -> decltype(body()) {
        HandleCall call(archive);
        const auto result = body();
        call.ended(result);
        return result;
    });
}

int valid_directory(int dirfd) {
    if (dirfd == AT_FDCWD) {
        return DEOVK_OK;
    }
    struct stat info {};
    return dirfd >= 0 && fstat(dirfd, &info) == 0 && S_ISDIR(info.st_mode) ? DEOVK_OK
                                                                           : DEOVK_ERR_INVALID_ARGUMENT;
}

// The threads of a whole-archive call: 0 for the processors the process
// may use; more than this would only take memory.
constexpr unsigned max_threads = 64;
int threads_of(unsigned threads) {
    const unsigned wanted = threads == 0 ? static_cast<unsigned>(host_processor_count()) : threads;
    return static_cast<int>(std::min(wanted, max_threads));
}

// A descriptor above 2 for fd, closed on exec; -1 when none can be had.
int duplicate_above_standard(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

// Opens a handle on a reading stream over fd, which it owns from here on;
// unseekable is the code for a descriptor that cannot be read by position.
int open_on_descriptor(int fd, const deovk_options* options, deovk_archive** archive, int unseekable) {
    // Each handle reads at positions of its own, whoever else moves the
    // descriptor's offset: a pipe or a terminal cannot be read so.
    if (lseek(fd, 0, SEEK_CUR) < 0) {
        close(fd);
        return unseekable;
    }
    auto* opened = new (std::nothrow) deovk_archive;
    if (opened == nullptr) {
        close(fd);
        return DEOVK_ERR_NO_MEMORY;
    }
    // Without a code page of the caller's, as the program reads names; one
    // the host does not know keeps them as stored.
    const char* code_page = options != nullptr ? options->code_page : nullptr;
    const bool known = host_load_code_page(code_page != nullptr ? code_page : std::getenv("DEOVK_CODEPAGE"),
                                           opened->code_page);
    if (!known && code_page != nullptr) {
        close(fd);
        delete opened;
        return DEOVK_ERR_CODE_PAGE;
    }
    if (options != nullptr) {
        opened->events.progress = options->progress;
        opened->events.progress_user = options->progress_user;
    }
    HostStream* stream = host_stream_on_descriptor(fd, OpenMode::read);
    if (stream == nullptr) {
        close(fd);
        delete opened;
        return DEOVK_ERR_CANNOT_OPEN;
    }
    if (const Status status = open_archive(*opened, stream); status != Status::ok) {
        delete opened;
        return code_of(status);
    }
    *archive = opened;
    return DEOVK_OK;
}

int open_path(const char* path, const deovk_options* options, deovk_archive** archive) {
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
    return open_on_descriptor(fd, options, archive, DEOVK_ERR_CANNOT_OPEN);
}

int open_fd(int fd, const deovk_options* options, deovk_archive** archive) {
    const int own = duplicate_above_standard(fd);
    if (own < 0) {
        return errno == EBADF ? DEOVK_ERR_INVALID_ARGUMENT : DEOVK_ERR_CANNOT_OPEN;
    }
    return open_on_descriptor(own, options, archive, DEOVK_ERR_INVALID_ARGUMENT);
}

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
    return guarded([&] { return open_path(path, nullptr, archive); });
}

int deovk_open_fd(int fd, deovk_archive** archive) {
    if (archive != nullptr) {
        *archive = nullptr;
    }
    if (fd < 0 || archive == nullptr) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    return guarded([&] { return open_fd(fd, nullptr, archive); });
}

int deovk_open_ex(const char* path, int fd, const deovk_options* options, deovk_archive** archive) {
    if (archive != nullptr) {
        *archive = nullptr;
    }
    if (archive == nullptr || (path == nullptr && fd < 0) ||
        (options != nullptr && options->struct_size < sizeof(deovk_options))) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    return guarded([&] { return path != nullptr ? open_path(path, options, archive) : open_fd(fd, options, archive); });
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
    filled.has_modified_time = has_modified_date(header) ? 1 : 0;
    filled.modified_dos_time = has_modified_date(header) ? modified_date(header) : 0;
    filled.start_offset = archive->start_offset;
    hand_over(filled, info);
    return DEOVK_OK;
}

int deovk_next_entry(deovk_archive* archive) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    return call_on(archive, [&] {
        end_pull_read(*archive);
        return next_entry(*archive);
    });
}

int deovk_get_entry_info(deovk_archive* archive, deovk_entry_info* info) {
    if (info == nullptr || info->struct_size < entry_info_size_0_1) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    deovk_entry_info filled = entry_info_of(*archive);
    hand_over(filled, info);
    return DEOVK_OK;
}

int deovk_test_entry(deovk_archive* archive) {
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    return call_on(archive, [&] {
        end_pull_read(*archive);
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
    return call_on(archive, [&] {
        end_pull_read(*archive);
        return test_current_entry(*archive, {callback, user});
    });
}

long deovk_read_data(deovk_archive* archive, void* buffer, size_t size) {
    if (buffer == nullptr && size > 0) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    // One read returns at most what its result can count.
    const std::size_t wanted = std::min<std::size_t>(size, LONG_MAX);
    return call_on(archive, [&] { return pull_read(*archive, static_cast<unsigned char*>(buffer), wanted); });
}

int deovk_extract_entry(deovk_archive* archive, int dirfd, unsigned flags) {
    if ((flags & ~DEOVK_EXTRACT_PATHS) != 0 || valid_directory(dirfd) != DEOVK_OK) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable_entry(archive); state != DEOVK_OK) {
        return state;
    }
    return call_on(archive, [&] {
        end_pull_read(*archive);
        return extract_current_entry(*archive, dirfd, (flags & DEOVK_EXTRACT_PATHS) != 0);
    });
}

int deovk_test_all(deovk_archive* archive, unsigned threads, deovk_entry_callback on_entry, void* user) {
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    return call_on(archive, [&] {
        end_pull_read(*archive);
        return process_remaining_entries(*archive, Command::test, AT_FDCWD, threads_of(threads), on_entry, user);
    });
}

int deovk_extract_all(deovk_archive* archive, int dirfd, unsigned flags, unsigned threads,
                      deovk_entry_callback on_entry, void* user) {
    if ((flags & ~DEOVK_EXTRACT_PATHS) != 0 || valid_directory(dirfd) != DEOVK_OK) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    if (const int state = usable(archive); state != DEOVK_OK) {
        return state;
    }
    const Command command = (flags & DEOVK_EXTRACT_PATHS) != 0 ? Command::extract_with_paths : Command::extract;
    return call_on(archive, [&] {
        end_pull_read(*archive);
        return process_remaining_entries(*archive, command, dirfd, threads_of(threads), on_entry, user);
    });
}

int deovk_last_error(deovk_archive* archive, deovk_error* detail) {
    if (archive == nullptr || detail == nullptr || detail->struct_size < sizeof(deovk_error)) {
        return DEOVK_ERR_INVALID_ARGUMENT;
    }
    deovk_error filled = archive->last_error;
    hand_over(filled, detail);
    return DEOVK_OK;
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
