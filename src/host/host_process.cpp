// The start and the end of the process.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_internal.h"

int host_processor_count() {
#ifdef __EMSCRIPTEN__
    // The WebAssembly build has no threads: entries are decoded one by one.
    return 1;
#else
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&allowed);
    return count > 0 ? count : 1;
#endif
}

void host_start() {
    // Entries decoded side by side take and free blocks of tens of kilobytes
    // by the thousand (read-ahead data, rings of decoded bytes). Blocks up to
    // 1 MB come from the heap rather than from mappings of their own, and
    // freed ones at the heap's top are kept up to 1 MB, so that taking them
    // again costs no system call, no fresh pages and no flush of the other
    // threads' address translations. The peak stays what the run holds at
    // once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // Going up from 0, every lower number is open, so /dev/null comes out on
    // exactly the number that was found closed.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int held = open("/dev/null", O_RDWR);
        if (held != fd) {
            // The number cannot be held: a file opened later could take it.
            std::_Exit(1);
        }
        if (fd == STDOUT_FILENO) {
            HostStream* console = host_console();
            console->failed = true;
            console->error_number = EBADF;
        }
    }
}

[[noreturn]] void host_exit(int status) {
    remove_unwritten_files();
    close_all_files();
    HostStream* console = host_console();
    // Some file systems report a failed write only when the file is closed.
    if (!console->failed && close(STDOUT_FILENO) != 0 && errno != EINTR) {
        console->failed = true;
        console->error_number = errno;
    }
    if (console->failed) {
        char line[200];
        const int length = std::snprintf(line, sizeof line, "deovk: can't write standard output: %s\n",
                                         std::strerror(console->error_number));
        if (length > 0) {
            const auto size = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length)
                                                                              : sizeof line - 1;
            [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, size);
        }
        status = 1;
    }
    std::exit(status);
}
