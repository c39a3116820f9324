#include "console_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"

namespace {

int memory_file = -1;
std::string transcript;

[[noreturn]] void capture_failed(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

void capture_standard_output() {
    memory_file = memfd_create("deovk-standard-output", MFD_CLOEXEC);
    if (memory_file < 0) capture_failed("memfd_create");
    if (dup2(memory_file, STDOUT_FILENO) != STDOUT_FILENO) capture_failed("dup2");
}

// Rewinding is enough: a run's text is what lies before the position it
// left. The file keeps the size of the longest text so far.
void begin_captured_run() {
    if (lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) capture_failed("lseek");
}

std::string_view end_captured_run() {
    HostStream* console = host_console();
    if (host_flush(console) != 0) {
        errno = console->error_number;
        capture_failed("writing the console stream");
    }
    const off_t length = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (length < 0) capture_failed("lseek");
    transcript.resize(static_cast<std::size_t>(length));
    if (pread(memory_file, transcript.data(), transcript.size(), 0) != length) capture_failed("pread");
    return transcript;
}
