// Fuzz target: any bytes as an archive, read through the public C
// interface of libdeovk, with the command line's extraction and the
// library's own entry calls as yardsticks. For each input:
//  - deovk x runs on it (one thread), and the files it makes are noted;
//  - the library opens it (by path or by descriptor, as the input's length
//    is even or odd) and extracts every entry with its stored path, as
//    deovk x does, up to the first failure that ends the command line's
//    run; the files it makes must be those of deovk x, byte for byte, with
//    the same dates and modes;
//  - the library opens it again (deovk_open_ex, in a code page the input
//    chooses, with a progress callback) and, for every entry, fills its
//    fields, tests it and reads it into a callback (which cancels at once
//    for some entries): both decodings must agree, and the callback be
//    given every byte. Pulls with deovk_read_data, of sizes the input
//    chooses, must give the same bytes and the same result; for some
//    entries a test between pulls starts them over from the first byte.
//    (Decoding an entry settles where the next header lies, so this pass,
//    which decodes every entry, may see other entries than x);
//  - as the input chooses, deovk_test_all (on 1, 2 or 4 threads, from the
//    start or after some entries, cancelled or not) must tell the entries
//    and codes of that pass in order and return what they came to, and
//    deovk_extract_all must tell those of deovk_extract_entry called entry
//    after entry and make the same files; the callbacks run on the calling
//    thread, and a call they make on their handle is refused;
//  - after deovk_close every call gives DEOVK_ERR_CLOSED;
//  - every descriptor the library took is closed again, no file outside the
//    current directory changes, and nothing crashes, hangs or leaks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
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

// One decoding of the input's entries may cost this much; an input that
// could cost more is not run. The bound is that of the whole-run targets,
// whose inputs this target shares.
constexpr std::uint64_t work_budget = 24 * std::uint64_t{history_size};

// What the checks of one input may cost in all, in decodings of every entry
// at the bound: the four (the command line, extract, test, read) the target
// has always run. The further checks an input chooses run only as far as
// they fit, so that no input costs more than the target's inputs did.
constexpr std::uint64_t decodings_per_input = 4;
constexpr std::uint64_t pull_decodings = 2;           // the pulls, and the pulls started over
constexpr std::uint64_t whole_test_decodings = 1;     // deovk_test_all
constexpr std::uint64_t whole_extract_decodings = 2;  // deovk_extract_entry one by one, deovk_extract_all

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

[[noreturn]] void fault(const char* what, long code = 0) {
    std::fprintf(stderr, "%s (code %ld: %s)\n", what, code, deovk_strerror(static_cast<int>(code)));
    std::abort();
}

std::vector<bool> descriptors_open(const Harness& h) {
    std::vector<bool> open;
    for (int fd = h.first_watched; fd < h.first_watched + descriptors_watched; ++fd) open.push_back(is_open(fd));
    return open;
}

// What an input chooses among the checks, from a hash of all its bytes, so
// that the committed inputs spread over every choice.
struct Choices {
    bool by_descriptor = false;      // the second pass opens by descriptor
    const char* code_page = nullptr;
    std::uint32_t pull_sizes = 0;    // with the entry's number, its sizes of pulls
    std::uint32_t started_over = 0;  // with the entry's number, whether its pulls start over
    bool pulls = false;
    // The threads of deovk_test_all and deovk_extract_all; 0: not called.
    unsigned whole_test_threads = 0;
    unsigned whole_extract_threads = 0;
    unsigned extract_flags = DEOVK_EXTRACT_PATHS;
    std::uint32_t tested_first = 0;  // entries tested one by one before deovk_test_all
    std::uint32_t told = 0;          // entries told before deovk_test_all is cancelled
    bool cancels = false;
};

Choices choices_of(const std::uint8_t* data, std::size_t size, std::uint64_t bound) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const auto bits = [&](unsigned from, unsigned count) { return (hash >> from) & ((1u << count) - 1); };
    Choices c;
    c.by_descriptor = size % 2 == 0;
    const char* const code_pages[] = {nullptr, "850", "raw", nullptr};
    c.code_page = code_pages[bits(0, 2)];
    c.pull_sizes = bits(2, 8);
    c.started_over = bits(10, 2);
    const unsigned threads[] = {1, 2, 4, 4};
    const unsigned test_threads = threads[bits(12, 2)];
    const unsigned extract_threads = threads[bits(14, 2)];
    c.extract_flags = bits(16, 2) == 0 ? 0 : DEOVK_EXTRACT_PATHS;
    c.tested_first = bits(18, 4);
    c.cancels = bits(22, 2) == 0;
    c.told = bits(24, 4);
    std::uint64_t spent = decodings_per_input;
    const auto fits = [&](std::uint64_t decodings) {
        if ((spent + decodings) * bound > decodings_per_input * work_budget) return false;
        spent += decodings;
        return true;
    };
    // The pulls for every input; each whole-archive call for one in two.
    c.pulls = fits(pull_decodings);
    if (bits(28, 1) == 0 && fits(whole_test_decodings)) c.whole_test_threads = test_threads;
    if (bits(29, 1) == 0 && fits(whole_extract_decodings)) c.whole_extract_threads = extract_threads;
    return c;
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

// The failures after which the command line's run, and a whole-archive
// call, ends.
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

deovk_entry_info info_of(deovk_archive* archive) {
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    if (const int code = deovk_get_entry_info(archive, &info); code != DEOVK_OK) fault("no fields of an entry", code);
    if (info.stored_name == nullptr || info.name == nullptr || info.bare_name == nullptr) {
        fault("an entry without its names");
    }
    return info;
}

// An entry's fields and what a call came to on it, as one line.
std::string outcome_of(const deovk_entry_info& info, int code) {
    return std::string(info.name) + " (" + info.stored_name + ") " + std::to_string(info.original_size) + " " +
           std::to_string(info.compressed_size) + " " + std::to_string(info.crc32) + " " +
           std::to_string(info.method) + " " + std::to_string(info.file_type) + " " + std::to_string(info.host_os) +
           " " + std::to_string(info.flags) + " " + std::to_string(info.file_mode) + " " +
           std::to_string(info.dos_time) + " " + std::to_string(info.decodable) + ": " + std::to_string(code);
}

// The entries an entry-by-entry pass reached, and how it ended.
struct Walk {
    std::vector<std::string> outcomes;
    std::vector<int> codes;
    // DEOVK_END, the error of a damaged header, or the code of the entry
    // whose failure ended the pass (the last one).
    int ended = DEOVK_END;
    bool ended_in_entry = false;
};

// What a whole-archive call from entry `from` of walk's pass must return.
int whole_result(const Walk& walk, std::size_t from) {
    if (walk.ended != DEOVK_END) return walk.ended;
    for (std::size_t i = from; i < walk.codes.size(); ++i) {
        if (walk.codes[i] != DEOVK_OK) return DEOVK_ERR_ENTRIES;
    }
    return DEOVK_OK;
}

// The last failure the handle keeps must be that of its last failed call.
void check_last_error(deovk_archive* archive, long code) {
    deovk_error detail{};
    detail.struct_size = sizeof detail;
    if (const int got = deovk_last_error(archive, &detail); got != DEOVK_OK) fault("no last error", got);
    if (code < 0 && detail.code != code) fault("the last error is not that of the last failed call", detail.code);
}

struct Reading {
    std::uint64_t count = 0;
    std::string bytes;  // kept when keep is set
    bool keep = false;
    bool cancel = false;
};

int take_block(const void* data, std::size_t size, void* user) {
    auto* reading = static_cast<Reading*>(user);
    if (size == 0) fault("the callback was handed an empty block");
    reading->count += size;
    if (reading->keep) reading->bytes.append(static_cast<const char*>(data), size);
    return reading->cancel ? 1 : 0;
}

// The sizes of an entry's pulls: one of 1, 7, 4,096 and 65,536 bytes, or all
// of them in turn with pulls of 0 bytes among them. Past the entry's first
// 1,024 bytes, pulls of 1 and 7 bytes take 4,096: each is a call, and a
// thousand of them cost as much as decoding the entry; the pulls in turn
// go on crossing the blocks the decoder hands over.
struct PullSizes {
    std::uint32_t pattern;
    std::size_t at(std::size_t pull, std::size_t pulled) const {
        static constexpr std::size_t sizes[] = {1, 7, 4096, 65536, 0};
        const std::size_t size = pattern % 5 < 4 ? sizes[pattern % 5] : sizes[pull % 5];
        return pulled >= 1024 && size > 0 && size < 4096 ? 4096 : size;
    }
};

struct Pulled {
    std::string bytes;
    // What the pull that ended them returned; 1 when `most` pulls (or none)
    // were made.
    long code = 1;
};

// Pulls the current entry's bytes into buffer (of 65,536 bytes) until a
// pull returns 0 or a code, or `most` pulls (when not 0) have been made.
Pulled pull_entry(deovk_archive* archive, PullSizes sizes, char* buffer, std::size_t most = 0) {
    Pulled pulled;
    for (std::size_t pull = 0; most == 0 || pull < most; ++pull) {
        const std::size_t size = sizes.at(pull, pulled.bytes.size());
        const long got = deovk_read_data(archive, buffer, size);
        if (got > static_cast<long>(size)) fault("a pull gave more bytes than it was given room for", got);
        if (got > 0) {
            pulled.bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (size > 0 || got < 0) {
            // (0 bytes asked for give 0 before the end too.)
            pulled.code = got;
            return pulled;
        }
    }
    return pulled;
}

// Tests, reads and pulls the current entry: the result of all.
int check_decodings(deovk_archive* archive, std::size_t entry_number, const deovk_entry_info& info,
                    const Choices& c, char* buffer) {
    const PullSizes sizes{c.pull_sizes + static_cast<std::uint32_t>(entry_number)};
    const bool start_over = c.pulls && (c.started_over + entry_number) % 3 == 0;
    // A few pulls, which the test that follows drops.
    const Pulled begun = start_over ? pull_entry(archive, sizes, buffer, 2) : Pulled{};

    const int tested = deovk_test_entry(archive);
    if (tested > 0) fault("a test gave a code above 0", tested);
    if ((tested == DEOVK_ERR_ENCRYPTED || tested == DEOVK_ERR_UNSUPPORTED) != (info.decodable != DEOVK_OK)) {
        fault("a test disagrees with the entry's decodable field", tested);
    }

    Pulled pulled;
    if (c.pulls) {
        pulled = pull_entry(archive, sizes, buffer);
        check_last_error(archive, pulled.code);
        // The end stays the end.
        char byte = 0;
        if (const long again = deovk_read_data(archive, &byte, 1); again != pulled.code) {
            fault("a pull after the last gave another result", again);
        }
    }

    Reading whole;
    whole.keep = c.pulls;
    const int read = deovk_read_entry(archive, take_block, &whole);
    if (read != tested) fault("reading an entry gives another result than testing it", read);
    // A stored entry is its stored bytes, whatever the original size says;
    // damaged compressed data may end in a match that runs past the size.
    const std::uint64_t size = info.method == 0 ? info.compressed_size : info.original_size;
    if ((read == DEOVK_OK || read == DEOVK_ERR_CRC) &&
        (info.method == 0 ? whole.count != size : whole.count < size)) {
        fault("the callback was not given every byte of the entry", read);
    }
    // Pulls of any size are the pushed bytes and result, the bytes before a
    // failure included; pulls started over begin at the first byte.
    if (c.pulls) {
        if (pulled.code != read) fault("pulling an entry gives another result than reading it", pulled.code);
        if (pulled.bytes != whole.bytes) fault("pulling an entry gives other bytes than reading it");
        if (begun.code <= 0 && begun.code != read) fault("pulls before a test gave another result", begun.code);
        if (whole.bytes.compare(0, begun.bytes.size(), begun.bytes) != 0) {
            fault("pulls before a test gave other bytes than reading");
        }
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
    char byte = 0;
    const long codes[] = {deovk_next_entry(archive),
                          deovk_get_entry_info(archive, &info),
                          deovk_get_archive_info(archive, &archive_info),
                          deovk_test_entry(archive),
                          deovk_read_entry(archive, take_block, &reading),
                          deovk_read_data(archive, &byte, 1),
                          deovk_extract_entry(archive, AT_FDCWD, 0),
                          deovk_test_all(archive, 1, nullptr, nullptr),
                          deovk_extract_all(archive, AT_FDCWD, 0, 1, nullptr, nullptr),
                          deovk_close(archive)};
    for (const long code : codes) {
        if (code != DEOVK_ERR_CLOSED) fault("a call on a closed handle did not say so", code);
    }
    deovk_error detail{};
    detail.struct_size = sizeof detail;
    if (const int code = deovk_last_error(archive, &detail); code != DEOVK_OK) fault("no last error when closed", code);
}

// What the callbacks of one handle see. They must be called on the thread
// that made the call, and a call they make on that handle is refused.
struct Watch {
    deovk_archive* archive = nullptr;
    std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> outcomes;  // told by a whole-archive call
    std::size_t cancel_after = 0;       // entries told before the call is cancelled; 0: none

    void called_back() const {
        if (std::this_thread::get_id() != caller) fault("a callback was called on another thread");
        if (const int code = deovk_next_entry(archive); code != DEOVK_ERR_BUSY) {
            fault("a call from a callback on its own handle was not refused", code);
        }
        deovk_error detail{};
        detail.struct_size = sizeof detail;
        if (const int code = deovk_last_error(archive, &detail); code != DEOVK_OK) {
            fault("no last error from a callback", code);
        }
    }
};

int watch_progress(const deovk_progress* progress, void* user) {
    const auto* watch = static_cast<const Watch*>(user);
    if (progress->struct_size != sizeof *progress) fault("progress of another size");
    watch->called_back();
    return 0;
}

int watch_entry(const deovk_entry_result* result, void* user) {
    auto* watch = static_cast<Watch*>(user);
    if (result->struct_size != sizeof *result || result->entry == nullptr) fault("an entry's outcome without fields");
    const deovk_entry_info& entry = *result->entry;
    if (entry.name == nullptr || entry.stored_name == nullptr || entry.bare_name == nullptr) {
        fault("an entry's outcome without its names");
    }
    watch->called_back();
    watch->outcomes.push_back(outcome_of(entry, result->code));
    return watch->outcomes.size() == watch->cancel_after ? 1 : 0;
}

// Opens the input for the 0.1 calls, by path or by descriptor.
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

// Opens the input with deovk_open_ex in the chosen code page, with watch's
// progress; nullptr when the input is no archive.
deovk_archive* open_watched(const Harness& h, bool by_descriptor, const Choices& c, Watch& watch) {
    deovk_options options{};
    options.struct_size = sizeof options;
    options.code_page = c.code_page;
    options.progress = watch_progress;
    options.progress_user = &watch;
    deovk_archive* archive = nullptr;
    int code = DEOVK_OK;
    if (by_descriptor) {
        const int fd = open(h.archive_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        code = deovk_open_ex(nullptr, fd, &options, &archive);
        close(fd);
    } else {
        code = deovk_open_ex(h.archive_name, -1, &options, &archive);
    }
    if ((code == DEOVK_OK) != (archive != nullptr)) fault("an open's result and its handle disagree", code);
    // (Else every check of the handle would be left out unseen.)
    if (code == DEOVK_ERR_CODE_PAGE) fault("the host does not know the code page");
    watch.archive = archive;
    return archive;
}

// Goes through the entries of an open archive with entry_action, which
// returns an entry's code, up to the end or the first failure that ends a
// run, at most `most` entries (0: all).
template <typename EntryAction>
Walk walk_entries(deovk_archive* archive, EntryAction entry_action, std::size_t most = 0) {
    Walk walk;
    for (std::size_t entry_number = 0; most == 0 || entry_number < most; ++entry_number) {
        if (const int next = deovk_next_entry(archive); next != DEOVK_OK) {
            walk.ended = next;
            if (next == DEOVK_END && deovk_next_entry(archive) != DEOVK_END) {
                fault("the end of the archive did not stay");
            }
            break;
        }
        const deovk_entry_info info = info_of(archive);
        const int code = entry_action(entry_number, info);
        walk.outcomes.push_back(outcome_of(info, code));
        walk.codes.push_back(code);
        if (ends_a_run(code)) {
            walk.ended = code;
            walk.ended_in_entry = true;
            break;
        }
    }
    return walk;
}

void close_and_free(deovk_archive* archive) {
    check_closed_handle(archive);
    deovk_free(archive);
}

// The files the library makes of the input, removed again.
std::string files_of_library(const Harness& h, bool by_descriptor) {
    if (deovk_archive* archive = open_input(h, by_descriptor); archive != nullptr) {
        walk_entries(archive, [&](std::size_t, const deovk_entry_info&) {
            return deovk_extract_entry(archive, h.work_directory, DEOVK_EXTRACT_PATHS);
        });
        close_and_free(archive);
    }
    std::string files = describe_files_made();
    check_scratch_tree();
    return files;
}

// Tests, reads and pulls every entry; the pass as deovk_test_all must tell
// it. false when the input is no archive.
bool check_library_decodings(const Harness& h, const Choices& c, Walk& walk) {
    Watch watch;
    deovk_archive* archive = open_watched(h, c.by_descriptor, c, watch);
    if (archive == nullptr) return false;
    const auto buffer = std::make_unique_for_overwrite<char[]>(65536);
    walk = walk_entries(archive, [&](std::size_t entry_number, const deovk_entry_info& info) {
        return check_decodings(archive, entry_number, info, c, buffer.get());
    });
    close_and_free(archive);
    return true;
}

void fault_unless_same(const std::vector<std::string>& told, const Walk& walk, std::size_t from, std::size_t count,
                       const char* what) {
    if (told.size() == count && std::equal(told.begin(), told.end(), walk.outcomes.begin() + static_cast<long>(from))) {
        return;
    }
    std::fprintf(stderr, "entry by entry:\n");
    for (std::size_t i = from; i < from + count; ++i) std::fprintf(stderr, "  %s\n", walk.outcomes[i].c_str());
    std::fprintf(stderr, "told:\n");
    for (const std::string& outcome : told) std::fprintf(stderr, "  %s\n", outcome.c_str());
    fault(what);
}

// After a whole-archive call there is no current entry, and no next one:
// the end or the damaged header that ended the pass; after a call ended
// early otherwise, no entry.
void check_ended(deovk_archive* archive, const Walk& walk, bool cancelled) {
    deovk_entry_info info{};
    info.struct_size = sizeof info;
    if (const int code = deovk_get_entry_info(archive, &info); code != DEOVK_ERR_NO_ENTRY) {
        fault("a current entry after a whole-archive call", code);
    }
    const int next = deovk_next_entry(archive);
    if (cancelled || walk.ended_in_entry ? next == DEOVK_OK : next != walk.ended) {
        fault("deovk_next_entry after a whole-archive call did not give its end", next);
    }
}

// deovk_test_all against walk, the entry-by-entry tests: the same entries
// and codes in order, up to the failure that ends a pass, which is the
// entry's code and the call's result. Some entries may be tested one by one
// first, the call going on from there; the callback may cancel the call.
void check_whole_tests(const Harness& h, const Choices& c, const Walk& walk) {
    Watch watch;
    deovk_archive* archive = open_watched(h, !c.by_descriptor, c, watch);
    if (archive == nullptr) fault("an archive that opened once did not open again");
    // The entries that may be tested before the call, or told before it is
    // cancelled: all but one whose failure ended the pass.
    const std::size_t passed = walk.codes.size() - (walk.ended_in_entry ? 1 : 0);
    const std::size_t from = c.tested_first % (passed + 1);
    if (from > 0) {
        const Walk before = walk_entries(
            archive, [&](std::size_t, const deovk_entry_info&) { return deovk_test_entry(archive); }, from);
        fault_unless_same(before.outcomes, walk, 0, from, "tests one by one differ from the first pass");
    }
    std::size_t count = walk.codes.size() - from;
    int expected = whole_result(walk, from);
    const bool cancels = c.cancels && from < passed;
    if (cancels) {
        count = 1 + c.told % (passed - from);
        watch.cancel_after = count;
        expected = DEOVK_ERR_CANCELLED;
    }
    const int result = deovk_test_all(archive, c.whole_test_threads, watch_entry, &watch);
    fault_unless_same(watch.outcomes, walk, from, count, "deovk_test_all tells other entries than the tests");
    if (result != expected) fault("deovk_test_all returned another result than the tests came to", result);
    check_last_error(archive, result);
    check_ended(archive, walk, cancels);
    close_and_free(archive);
}

// deovk_extract_all against deovk_extract_entry called entry after entry,
// each in a directory of its own: the same entries and codes, the same
// result, and the same files.
void check_whole_extracts(const Harness& h, const Choices& c) {
    Walk walk;
    {
        Watch watch;
        deovk_archive* archive = open_watched(h, !c.by_descriptor, c, watch);
        if (archive == nullptr) fault("an archive that opened once did not open again");
        const int directory = make_extraction_directory("BY-ENTRY");
        walk = walk_entries(archive, [&](std::size_t, const deovk_entry_info&) {
            return deovk_extract_entry(archive, directory, c.extract_flags);
        });
        close_and_free(archive);
        close(directory);
    }
    const std::string files_by_entry = take_extraction_directory("BY-ENTRY");
    Watch watch;
    deovk_archive* archive = open_watched(h, c.by_descriptor, c, watch);
    if (archive == nullptr) fault("an archive that opened once did not open again");
    const int directory = make_extraction_directory("WHOLE");
    const int result =
        deovk_extract_all(archive, directory, c.extract_flags, c.whole_extract_threads, watch_entry, &watch);
    close(directory);
    fault_unless_same(watch.outcomes, walk, 0, walk.codes.size(),
                      "deovk_extract_all tells other entries than deovk_extract_entry");
    if (result != whole_result(walk, 0)) {
        fault("deovk_extract_all returned another result than the extractions came to", result);
    }
    check_last_error(archive, result);
    check_ended(archive, walk, false);
    close_and_free(archive);
    if (const std::string files = take_extraction_directory("WHOLE"); files != files_by_entry) {
        std::fprintf(stderr, "entry by entry:\n%s\nwhole archive on %u threads:\n%s\n", files_by_entry.c_str(),
                     c.whole_extract_threads, files.c_str());
        fault("deovk_extract_all makes other files than deovk_extract_entry");
    }
    check_scratch_tree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Harness& h = harness();
    const std::uint64_t bound = entry_work_bound(data, size);
    if (bound > work_budget) {
        return 0;
    }
    const Choices c = choices_of(data, size, bound);
    write_archive(data, size);
    const std::string by_command_line = files_of_command_line(h);
    const std::vector<bool> before = descriptors_open(h);
    const std::string by_library = files_of_library(h, !c.by_descriptor);
    Walk walk;
    if (check_library_decodings(h, c, walk)) {
        if (c.whole_test_threads != 0) check_whole_tests(h, c, walk);
        if (c.whole_extract_threads != 0) check_whole_extracts(h, c);
    }
    if (descriptors_open(h) != before) fault("the library left a file open, or closed one it did not open");
    if (by_library != by_command_line) {
        std::fprintf(stderr, "deovk x made:\n%s\nthe library made:\n%s\n", by_command_line.c_str(),
                     by_library.c_str());
        fault("the library extracts otherwise than deovk x");
    }
    return 0;
}
