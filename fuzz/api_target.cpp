// Fuzz target: any bytes as an archive, read through the public C
// interface of libdeovk, with the command line's extraction as the
// yardstick. For each input:
//  - deovk x runs on it (one thread), and the files it makes are noted;
//  - the library opens it (by path or by descriptor, as the input's length
//    is even or odd) and extracts every entry with its stored path, as
//    deovk x does, up to the first failure that ends the command line's
//    run; the files it makes must be those of deovk x, byte for byte, with
//    the same dates and modes;
//  - the library opens it again and, for every entry, fills its fields,
//    tests it and reads it into a callback (which cancels at once for some
//    entries): both decodings must agree, and the callback be given every
//    byte. (Decoding an entry settles where the next header lies, so this
//    pass, which decodes every entry, may see other entries than x);
//  - after deovk_close every call gives DEOVK_ERR_CLOSED;
//  - every descriptor the library took is closed again, no file outside the
//    current directory changes, and nothing crashes, hangs or leaks.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_capture.h"
#include "decode/history_window.h"
#include "deovk.h"
#include "front/run.h"
#include "fuzz_target.h"
#include "host/host.h"
#include "scratch_tree.h"
#include "work_bound.h"

namespace {

// An input decodes each entry up to four times (the command line, extract,
// test, read); the bound is that of the whole-run targets, whose inputs this
// target shares.
constexpr std::uint64_t work_budget = 24 * std::uint64_t{history_size};

// The lowest descriptors free before a run, which the library must give back.
constexpr int descriptors_watched = 8;

struct Harness {
    const char* archive_name = nullptr;
    int work_directory = -1;  // the current directory, where both extract
    int first_watched = 0;
};

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

const Harness& harness() {
    static const Harness made = [] {
        Harness h;
        // Before the tool's first print, which decides what the console is.
        capture_standard_output();
        host_start();
        h.archive_name = make_scratch_tree();
        h.work_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (h.work_directory < 0) std::abort();
        h.first_watched = dup(STDIN_FILENO);
        if (h.first_watched < 0) std::abort();
        close(h.first_watched);
        return h;
    }();
    return made;
}

[[noreturn]] void fault(const char* what, int code = 0) {
    std::fprintf(stderr, "%s (code %d: %s)\n", what, code, deovk_strerror(code));
    std::abort();
}

std::vector<bool> descriptors_open(const Harness& h) {
    std::vector<bool> open;
    for (int fd = h.first_watched; fd < h.first_watched + descriptors_watched; ++fd) open.push_back(is_open(fd));
    return open;
}

// The files deovk x makes of the input, removed again.
std::string files_of_command_line(const Harness& h) {
    setenv("DEOVK_THREADS", "1", 1);
    begin_captured_run();
    const char* arguments[] = {"deovk", "x", h.archive_name};
    run_deovk(3, arguments);
    end_captured_run();
    std::string files = describe_files_made();
    check_scratch_tree();
    return files;
}

// The failures after which the command line's run ends.
bool ends_a_run(int code) {
    switch (code) {
        case DEOVK_ERR_BAD_HEADER:
        case DEOVK_ERR_HEADER_CRC:
        case DEOVK_ERR_READ:
        case DEOVK_ERR_BAD_HUFFMAN_CODE:
        case DEOVK_ERR_NO_MEMORY:
        case DEOVK_ERR_WRITE:
            return true;
        default:
            return false;
    }
}

struct Reading {
    std::uint64_t bytes = 0;
    bool cancel = false;
};

int take_block(const void*, std::size_t size, void* user) {
    auto* reading = static_cast<Reading*>(user);
    if (size == 0) fault("the callback was handed an empty block");
    reading->bytes += size;
    return reading->cancel ? 1 : 0;
}

// Tests and reads the current entry; the result of both.
int check_decodings(deovk_archive* archive, std::size_t entry_number) {
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    if (const int code = deovk_get_entry_info(archive, &info); code != DEOVK_OK) fault("no fields of an entry", code);
    if (info.stored_name == nullptr || info.name == nullptr || info.bare_name == nullptr) {
        fault("an entry without its names");
    }
    const int tested = deovk_test_entry(archive);
    if (tested > 0) fault("a test gave a code above 0", tested);
    if ((tested == DEOVK_ERR_ENCRYPTED || tested == DEOVK_ERR_UNSUPPORTED) != (info.decodable != DEOVK_OK)) {
        fault("a test disagrees with the entry's decodable field", tested);
    }

    Reading whole;
    const int read = deovk_read_entry(archive, take_block, &whole);
    if (read != tested) fault("reading an entry gives another result than testing it", read);
    // A stored entry is its stored bytes, whatever the original size says;
    // damaged compressed data may end in a match that runs past the size.
    const std::uint64_t size = info.method == 0 ? info.compressed_size : info.original_size;
    if ((read == DEOVK_OK || read == DEOVK_ERR_CRC) &&
        (info.method == 0 ? whole.bytes != size : whole.bytes < size)) {
        fault("the callback was not given every byte of the entry", read);
    }
    if (entry_number % 3 == 1 && size > 0 && (read == DEOVK_OK || read == DEOVK_ERR_CRC)) {
        Reading cancelled;
        cancelled.cancel = true;
        const int code = deovk_read_entry(archive, take_block, &cancelled);
        if (code != DEOVK_ERR_CANCELLED) fault("a callback's refusal did not cancel the reading", code);
    }
    return read;
}

void check_closed_handle(deovk_archive* archive) {
    if (const int code = deovk_close(archive); code != DEOVK_OK) fault("deovk_close failed", code);
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    deovk_archive_info archive_info{};
    archive_info.struct_size = sizeof archive_info;
    Reading reading;
    const int codes[] = {deovk_next_entry(archive),
                         deovk_get_entry_info(archive, &info),
                         deovk_get_archive_info(archive, &archive_info),
                         deovk_test_entry(archive),
                         deovk_read_entry(archive, take_block, &reading),
                         deovk_extract_entry(archive, AT_FDCWD, 0),
                         deovk_close(archive)};
    for (const int code : codes) {
        if (code != DEOVK_ERR_CLOSED) fault("a call on a closed handle did not say so", code);
    }
}

deovk_archive* open_input(const Harness& h, bool by_descriptor) {
    deovk_archive* archive = nullptr;
    int code = DEOVK_OK;
    if (by_descriptor) {
        const int fd = open(h.archive_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        code = deovk_open_fd(fd, &archive);
        close(fd);
    } else {
        code = deovk_open_path(h.archive_name, &archive);
    }
    if ((code == DEOVK_OK) != (archive != nullptr)) fault("an open's result and its handle disagree", code);
    if (code == DEOVK_OK) {
        deovk_archive_info info{};
        info.struct_size = sizeof info;
        if (const int got = deovk_get_archive_info(archive, &info); got != DEOVK_OK || info.stored_name == nullptr) {
            fault("no fields of the main header", got);
        }
    }
    return archive;
}

// Goes through the entries of an open archive with entry_action, up to the
// first failure that ends a run, and closes the handle.
template <typename EntryAction>
void go_through(deovk_archive* archive, EntryAction entry_action) {
    int code = DEOVK_OK;
    for (std::size_t entry_number = 0;; ++entry_number) {
        code = deovk_next_entry(archive);
        if (code != DEOVK_OK || ends_a_run(entry_action(entry_number))) break;
    }
    if (code == DEOVK_END && deovk_next_entry(archive) != DEOVK_END) fault("the end of the archive did not stay");
    check_closed_handle(archive);
    deovk_free(archive);
}

// The files the library makes of the input, removed again.
std::string files_of_library(const Harness& h, bool by_descriptor) {
    if (deovk_archive* archive = open_input(h, by_descriptor); archive != nullptr) {
        go_through(archive, [&](std::size_t) {
            return deovk_extract_entry(archive, h.work_directory, DEOVK_EXTRACT_PATHS);
        });
    }
    std::string files = describe_files_made();
    check_scratch_tree();
    return files;
}

void check_library_decodings(const Harness& h, bool by_descriptor) {
    if (deovk_archive* archive = open_input(h, by_descriptor); archive != nullptr) {
        go_through(archive, [&](std::size_t entry_number) { return check_decodings(archive, entry_number); });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Harness& h = harness();
    if (entry_work_bound(data, size) > work_budget) {
        return 0;
    }
    write_archive(data, size);
    const std::string by_command_line = files_of_command_line(h);
    const std::vector<bool> before = descriptors_open(h);
    const std::string by_library = files_of_library(h, size % 2 == 1);
    check_library_decodings(h, size % 2 == 0);
    if (descriptors_open(h) != before) fault("the library left a file open, or closed one it did not open");
    if (by_library != by_command_line) {
        std::fprintf(stderr, "deovk x made:\n%s\nthe library made:\n%s\n", by_command_line.c_str(),
                     by_library.c_str());
        fault("the library extracts otherwise than deovk x");
    }
    return 0;
}
