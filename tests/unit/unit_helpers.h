// Small helpers shared by the unit tests: capturing what the tool prints,
// closing streams, directories and kept listings at the end of a test,
// readers and archive files in scratch directories, and disks that refuse
// written bytes.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/status.h"
#include "host/host.h"
#include "scratch.h"
#include "status_names.h"

namespace unit {

// Sends standard output to a temporary file from construction until text()
// is called, and returns what the tool printed in between, byte for byte.
class ConsoleCapture {
public:
    ConsoleCapture() {
        // Whatever was printed before goes where it was meant to go.
        host_flush(host_console());
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~ConsoleCapture() {
        restore();
        std::fclose(file_);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text() {
        host_flush(host_console());
        restore();
        std::string captured;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            captured += static_cast<char>(c);
        }
        return captured;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Closes a stream when the test ends, however it ends.
class StreamGuard {
public:
    explicit StreamGuard(HostStream* stream) : stream_(stream) {}
    ~StreamGuard() {
        if (stream_ != nullptr) {
            host_close(stream_);
        }
    }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

    HostStream* get() const { return stream_; }
    // Closes now and hands back host_close's result.
    int close_now() {
        const int result = host_close(stream_);
        stream_ = nullptr;
        return result;
    }

private:
    HostStream* stream_;
};

// A directory opened for the *_at calls, closed when the test ends.
class DirectoryFd {
public:
    explicit DirectoryFd(const std::filesystem::path& path)
        : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirectoryFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DirectoryFd(const DirectoryFd&) = delete;
    DirectoryFd& operator=(const DirectoryFd&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

// A KeptListings released when the test ends.
struct KeptRelease {
    void operator()(KeptListings* kept) const { host_free_kept_listings(kept); }
};
using KeptGuard = std::unique_ptr<KeptListings, KeptRelease>;
inline KeptGuard new_kept() { return KeptGuard(host_new_kept_listings()); }

// A reader of the archive open on stream, before its first header.
inline ArchiveReader reader_over(HostStream* stream) {
    ArchiveReader reader;
    reader.stream = stream;
    return reader;
}

// Writes bytes to a file of the scratch directory and returns its path.
inline std::string put_file(const test_common::ScratchDir& dir, const std::string& name,
                            std::span<const std::uint8_t> bytes) {
    const std::filesystem::path path = dir / name;
    test_common::write_file(path, bytes);
    return path.string();
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Makes the host refuse to store more than `limit` bytes of any file, as on
// a full disk; a write that would pass it fails instead of raising a signal.
// Only for child processes: it holds for the rest of the process, and it
// leaves room for the few lines a death test reads back.
inline constexpr std::size_t full_disk_limit = 4096;
inline void fill_the_disk() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = full_disk_limit;
    limit.rlim_max = full_disk_limit;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Moves a writing stream onto /dev/full: every write that reaches the system
// then fails with ENOSPC, as on a full disk, and only for this stream, so the
// test needs no child process. The file the stream created stays, empty.
// False when the device cannot be had.
inline bool put_on_full_device(HostStream* stream) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) {
        return false;
    }
    const bool moved = dup2(full, stream->fd) == stream->fd;
    close(full);
    return moved;
}

// Runs scenario on a thread of its own and waits for it at most `deadline`.
// One still running then is taken for a deadlock: the test fails at once
// with "deadlock: " and `what`, rather than hang until the suite's time
// limit, and false is returned. Its thread is left behind, detached and
// blocked where it is, so a scenario must keep everything it uses on its
// own stack or in what it owns, never refer to the test's locals.
inline bool ends_within(std::chrono::milliseconds deadline, const std::string& what,
                        std::function<void()> scenario) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    std::thread thread([ended, scenario = std::move(scenario)] {
        scenario();
        ended->set_value();
    });
    if (end.wait_for(deadline) != std::future_status::ready) {
        thread.detach();
        ADD_FAILURE() << "deadlock: " << what << " (still running after " << deadline.count() << " ms)";
        return false;
    }
    thread.join();
    return true;
}

}  // namespace unit
