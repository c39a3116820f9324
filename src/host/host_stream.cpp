// Buffered byte streams on POSIX file descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "host/host.h"
#include "host/host_internal.h"
#include "host/text_mode.h"

namespace {

// Open streams, so that the process end can write them out: standard output,
// the archive twice, and the output files made at once, with room to spare.
// A slot is taken and given back atomically, so that streams may open and
// close on any thread.
constexpr int max_open_streams = 8 + files_made_at_once;
std::atomic<HostStream*> open_streams[max_open_streams] = {};

}  // namespace

HostStream* allocate_stream(std::size_t capacity, bool buffer_at_first_write) {
    void* memory = std::malloc(sizeof(HostStream));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* stream = new (memory) HostStream;
    stream->buffer_capacity = capacity;
    if (buffer_at_first_write) {
        return stream;
    }
    stream->buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (stream->buffer == nullptr) {
        std::free(memory);
        return nullptr;
    }
    return stream;
}

void release_stream(HostStream* stream) {
    std::free(stream->created_name);
    std::free(stream->buffer);
    stream->~HostStream();
    std::free(stream);
}

int host_flush(HostStream* stream) {
    if (stream->failed) {
        return -1;
    }
    std::size_t done = 0;
    while (done < stream->write_end) {
        const ssize_t n = write(stream->fd, stream->buffer + done, stream->write_end - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor in non-blocking mode (standard output as another
            // program handed it over) that is full for the moment: wait until
            // it takes bytes again. A reader that went away shows as EPIPE.
            pollfd writable = {stream->fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) {
                stream->failed = true;
                stream->error_number = errno;
                return -1;
            }
            continue;
        }
        if (n <= 0) {
            stream->failed = true;
            stream->error_number = n < 0 ? errno : EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    stream->buffer_file_pos += static_cast<int64_t>(stream->write_end);
    stream->write_end = 0;
    return 0;
}

void register_stream(HostStream* stream) {
    for (std::atomic<HostStream*>& slot : open_streams) {
        HostStream* empty = nullptr;
        if (slot.compare_exchange_strong(empty, stream)) {
            return;
        }
    }
}

void remove_unwritten_files() {
    for (const std::atomic<HostStream*>& slot : open_streams) {
        HostStream* stream = slot.load();
        if (stream != nullptr && stream->writing && stream->created_name != nullptr) {
            remove_if_nothing_reached_disk(stream, stream->created_in, stream->created_name);
        }
    }
}

void close_all_files() {
    HostStream* console = host_console();
    for (std::atomic<HostStream*>& slot : open_streams) {
        HostStream* stream = slot.load();
        if (stream != nullptr && stream != console) {
            host_close(stream);
        }
    }
    host_flush(console);
}

void unregister_stream(HostStream* stream) {
    for (std::atomic<HostStream*>& slot : open_streams) {
        HostStream* registered = stream;
        if (slot.compare_exchange_strong(registered, nullptr)) {
            return;
        }
    }
}

namespace {

// A regular file or a block device: any position can be read at.
bool takes_any_position(const struct stat& info) { return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode); }

// Makes stream read the file fd, which it then owns; false when fd is a
// directory, which holds no bytes to read (fd stays open then).
bool read_through(HostStream* stream, int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    stream->fd = fd;
    stream->positioned = takes_any_position(info);
    return true;
}

}  // namespace

HostStream* host_open(const char* path, OpenMode mode) {
    const SplitPath split = split_path(path);
    if (split.file_name.empty()) {
        return nullptr;
    }
    const char* name = split.file_name.c_str();
    if (mode != OpenMode::read) {
        const int directory = open_path_directory(split);
        if (directory == -1) {
            return nullptr;
        }
        // The stream keeps the directory, where the process end may remove
        // the file again.
        HostStream* stream = host_exists_at(directory, name, nullptr) == 0
                                 ? create_file_at(directory, name, mode, nullptr, true, directory >= 0)
                                 : nullptr;
        if (stream == nullptr && directory >= 0) {
            close(directory);
        }
        return stream;
    }
    // Opening for reading may wait (a named pipe waits for its writer); what
    // was printed is on the screen meanwhile. The write modes cannot wait so:
    // they never open an existing entry.
    flush_console_output();
    HostStream* stream = allocate_stream(stream_buffer_size);
    if (stream == nullptr) {
        return nullptr;
    }
    const int directory = open_path_directory(split);
    const int fd = directory != -1 ? open_component(directory, name, O_RDONLY, Links::follow) : -1;
    if (directory >= 0) {
        close(directory);
    }
    if (fd < 0 || !read_through(stream, fd)) {
        if (fd >= 0) {
            close(fd);
        }
        release_stream(stream);
        return nullptr;
    }
    register_stream(stream);
    return stream;
}

HostStream* host_open_same_file(const HostStream* stream) {
    if (stream->writing || !stream->positioned) {
        return nullptr;
    }
    HostStream* again = allocate_stream(stream_buffer_size);
    if (again == nullptr) {
        return nullptr;
    }
    // Each stream reads at its own position, never through the descriptor's
    // offset, so a second descriptor of the same description will do: the
    // very file, whatever its name now stands for.
    const int fd = fcntl(stream->fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0 || !read_through(again, fd)) {
        if (fd >= 0) {
            close(fd);
        }
        release_stream(again);
        return nullptr;
    }
    register_stream(again);
    return again;
}

bool host_can_seek(const HostStream* stream) { return stream->positioned; }

int host_close(HostStream* stream) {
    int result = 0;
    // host_flush also reports a stream on which an earlier write failed.
    if (stream->writing && host_flush(stream) != 0) {
        result = -1;
    }
    if (stream->fd > STDERR_FILENO && close(stream->fd) != 0) {
        result = -1;
    }
    if (stream->owns_directory) {
        close(stream->created_in);
    }
    unregister_stream(stream);
    release_stream(stream);
    return result;
}

namespace {

// Reads up to count bytes into the buffer at place, which stands for the
// file position buffer_file_pos + place: on a file that takes any position
// by pread there, so that whoever else holds the descriptor may move its
// offset at will; else (a pipe, a terminal) by read from where the
// descriptor stands. Again after EINTR.
ssize_t read_into_buffer(HostStream* stream, std::size_t place, std::size_t count) {
    ssize_t n = 0;
    do {
        n = stream->positioned ? pread(stream->fd, stream->buffer + place, count,
                                       static_cast<off_t>(stream->buffer_file_pos + static_cast<int64_t>(place)))
                               : read(stream->fd, stream->buffer + place, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

int host_get_byte_refill(HostStream* stream) {
    if (stream->writing || stream->at_end) {
        return -1;
    }
    // Everything held has been delivered: the buffer now starts where the
    // next byte of the file is.
    stream->buffer_file_pos += static_cast<int64_t>(stream->read_end);
    stream->read_pos = 0;
    stream->read_end = 0;
    flush_console_output();
    const ssize_t n = read_into_buffer(stream, 0, stream->buffer_capacity);
    if (n <= 0) {
        stream->at_end = n == 0;
        return -1;
    }
    stream->read_end = static_cast<std::size_t>(n);
    return stream->buffer[stream->read_pos++];
}

std::size_t host_hold_slowly(HostStream* stream, std::size_t wanted) {
    if (stream->writing) {
        return 0;
    }
    // The held bytes move to the buffer's start; those before them count as
    // delivered, so the buffer's file position moves with them.
    const std::size_t held = stream->read_end - stream->read_pos;
    std::memmove(stream->buffer, stream->buffer + stream->read_pos, held);
    stream->buffer_file_pos += static_cast<int64_t>(stream->read_pos);
    stream->read_pos = 0;
    stream->read_end = held;
    if (wanted > stream->buffer_capacity) {
        wanted = stream->buffer_capacity;
    }
    if (stream->read_end < wanted && !stream->at_end) {
        flush_console_output();
    }
    while (stream->read_end < wanted && !stream->at_end) {
        const ssize_t n = read_into_buffer(stream, stream->read_end, stream->buffer_capacity - stream->read_end);
        if (n <= 0) {
            stream->at_end = n == 0;
            break;
        }
        stream->read_end += static_cast<std::size_t>(n);
    }
    return stream->read_end;
}

std::size_t host_read(void* buffer, std::size_t item_size, std::size_t count,
                      HostStream* stream) {
    if (item_size == 0 || count == 0) {
        return 0;
    }
    auto* destination = static_cast<unsigned char*>(buffer);
    const std::size_t wanted = item_size * count;
    std::size_t done = 0;
    while (done < wanted) {
        if (stream->read_pos == stream->read_end) {
            const int byte = host_get_byte_refill(stream);
            if (byte < 0) {
                break;
            }
            destination[done++] = static_cast<unsigned char>(byte);
            continue;
        }
        std::size_t chunk = stream->read_end - stream->read_pos;
        if (chunk > wanted - done) {
            chunk = wanted - done;
        }
        std::memcpy(destination + done, stream->buffer + stream->read_pos, chunk);
        stream->read_pos += chunk;
        done += chunk;
    }
    return done / item_size;
}

namespace {

// Appends count bytes to a writing stream's buffer and gives each buffer that
// fills up to the system. Returns how many bytes were taken: count, or fewer
// when the system refused a full buffer.
std::size_t append_bytes(HostStream* stream, const unsigned char* source, std::size_t count) {
    if (stream->buffer == nullptr && count > 0) {
        stream->buffer = static_cast<unsigned char*>(std::malloc(stream->buffer_capacity));
        if (stream->buffer == nullptr) {
            // Nothing was written: the stream fails as a full disk fails it.
            stream->failed = true;
            stream->error_number = ENOMEM;
            errno = ENOMEM;
            return 0;
        }
    }
    std::size_t done = 0;
    while (done < count) {
        if (stream->write_end == stream->buffer_capacity && host_flush(stream) != 0) {
            break;
        }
        std::size_t chunk = stream->buffer_capacity - stream->write_end;
        if (chunk > count - done) {
            chunk = count - done;
        }
        std::memcpy(stream->buffer + stream->write_end, source + done, chunk);
        stream->write_end += chunk;
        done += chunk;
    }
    return done;
}

// Text mode: each LF as CR LF (put_text_mode). Returns how many of the
// caller's bytes were taken.
std::size_t append_text(HostStream* stream, const unsigned char* source, std::size_t count) {
    return put_text_mode(source, count, [stream](const unsigned char* bytes, std::size_t size) {
        return append_bytes(stream, bytes, size);
    });
}

}  // namespace

std::size_t host_write(const void* buffer, std::size_t item_size, std::size_t count,
                       HostStream* stream) {
    if (!stream->writing || stream->failed || item_size == 0) {
        return 0;
    }
    const auto* source = static_cast<const unsigned char*>(buffer);
    const std::size_t total = item_size * count;
    const std::size_t done =
        stream->text_mode ? append_text(stream, source, total) : append_bytes(stream, source, total);
    return done / item_size;
}

int host_seek(HostStream* stream, int64_t offset, int origin) {
    if (stream->writing && host_flush(stream) != 0) {
        return -1;
    }
    int64_t base = 0;
    if (origin == seek_from_current) {
        base = host_tell(stream);
    } else if (origin == seek_from_end) {
        struct stat info {};
        if (fstat(stream->fd, &info) != 0) {
            return -1;
        }
        base = info.st_size;
    } else if (origin != seek_from_start) {
        return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
        return -1;
    }
    const int64_t target = base + offset;
    stream->at_end = false;
    if (!stream->writing && target >= stream->buffer_file_pos &&
        target <= stream->buffer_file_pos + static_cast<int64_t>(stream->read_end)) {
        // The bytes at the target are already held, exactly as the file has
        // them: deliver from there instead of reading them again.
        stream->read_pos = static_cast<std::size_t>(target - stream->buffer_file_pos);
        return 0;
    }
    // A stream that reads by position has only its own position to move: a
    // reader that seeks from place to place costs no system call. Any other
    // moves its descriptor, when the descriptor can move.
    if (!stream->positioned && lseek(stream->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        return -1;
    }
    stream->buffer_file_pos = target;
    stream->read_pos = 0;
    stream->read_end = 0;
    return 0;
}

int64_t host_tell(HostStream* stream) {
    if (stream->writing) {
        return stream->buffer_file_pos + static_cast<int64_t>(stream->write_end);
    }
    return stream->buffer_file_pos + static_cast<int64_t>(stream->read_pos);
}

std::size_t host_read_at(const HostStream* stream, int64_t offset, void* buffer, std::size_t count) {
    auto* destination = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(stream->fd, destination + done, count - done,
                                static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// Standard output's stream, kept outside the heap, so that the console can
// always say "Out of memory"; made by the first host_console.
unsigned char console_buffer[4096];
HostStream console_stream;
std::atomic<bool> console_made{false};

HostStream* make_console() {
    console_stream.fd = STDOUT_FILENO;
    console_stream.writing = true;
    console_stream.buffer = console_buffer;
    console_stream.buffer_capacity = sizeof console_buffer;
    // On a terminal printed text goes out by time (host_console.cpp).
    console_stream.on_terminal = isatty(STDOUT_FILENO) != 0;
    register_stream(&console_stream);
    console_made.store(true, std::memory_order_release);
    return &console_stream;
}

}  // namespace

HostStream* host_console() {
    // Made once, whichever thread asks first.
    static HostStream* const console = make_console();
    return console;
}

HostStream* console_if_made() {
    return console_made.load(std::memory_order_acquire) ? &console_stream : nullptr;
}

HostStream* host_stream_on_descriptor(int fd, OpenMode mode) {
    const bool writing = mode != OpenMode::read;
    struct stat info {};
    if (fd <= STDERR_FILENO || fstat(fd, &info) != 0 || (!writing && S_ISDIR(info.st_mode))) {
        return nullptr;
    }
    HostStream* stream = allocate_stream(stream_buffer_size);
    if (stream == nullptr) {
        return nullptr;
    }
    stream->fd = fd;
    stream->writing = writing;
    stream->text_mode = mode == OpenMode::write_text;
    stream->positioned = !writing && takes_any_position(info);
    return stream;
}
