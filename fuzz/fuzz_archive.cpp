// Fuzz target: any bytes as an archive, listed and tested. Every input must
// end in a listing, a verdict or one of the tool's messages: never a crash, a
// hang, or a read or write outside a buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/header_reader.h"
#include "front/run.h"
#include "front/run_state.h"
#include "fuzz_exit.h"

namespace {

std::string archive_path() {
    static std::string path;
    if (path.empty()) {
        // Lower case and with its extension, so that the tool's upper-cased
        // name finds it.
        char pattern[] = "/tmp/deovk-fuzz-XXXXXX.ovk";
        const int fd = mkstemps(pattern, 4);
        if (fd < 0) std::abort();
        close(fd);
        path = pattern;
        // What the tool prints is of no interest here.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return path;
}

void run_once(const char* command, const std::string& path) {
    run = RunState{};
    header = HeaderInfo{};
    const char* arguments[] = {"deovk", command, path.c_str()};
    try {
        run_deovk(3, arguments);
    } catch (const FuzzExit&) {
    }
    // A fatal end leaves the stored copy's block or the history window
    // allocated, as a real process end would; the harness frees it.
    release_held_block();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = archive_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    run_once("l", path);
    run_once("t", path);
    return 0;
}
