// Fuzz target: any bytes as an archive, in a whole run of one command
// (DEOVK_FUZZ_COMMAND: "l", "t" or "x"), on the tool's own libraries. Every
// input must end in a listing, a verdict or one of the tool's messages, with
// the exit status to match, and with every file the run opened closed again:
// never a crash, a hang, a leak, a read or write outside a buffer, a file
// outside the current directory or a change to a file that existed before
// (see scratch_tree.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console_capture.h"
#include "decode/history_window.h"
#include "front/messages.h"
#include "front/run.h"
#include "fuzz_target.h"
#include "host/host.h"
#include "scratch_tree.h"
#include "work_bound.h"

#ifndef DEOVK_FUZZ_COMMAND
#error "DEOVK_FUZZ_COMMAND names the command to run"
#endif

// DEOVK_FUZZ_THREADS_COMPARED: each input runs on one thread and on four,
// and everything printed, the exit status and every file made must agree
// byte for byte. Without it the runs are on one thread, the path every
// other decision is made on, and the cheaper.
#ifdef DEOVK_FUZZ_THREADS_COMPARED
constexpr bool threads_compared = true;
#else
constexpr bool threads_compared = false;
#endif

namespace {

constexpr std::string_view command = DEOVK_FUZZ_COMMAND;

// The work one input may cause. An entry shows a progress frame at its
// start and one before each full half of the history window, so 24 frames
// stand for at most 24 windows decoded: room for several entries that each
// fill both halves and wrap into the first again, which is all the window
// handling there is (the seeds need 8 frames in all). Inputs that decode
// far more only repeat what was seen, at a cost that would halve the rate
// of the target. The bound is found before the run (entry_work_bound), and
// an input past it is not run at all, since only a hook in the tool could
// stop a run midway. l decodes nothing, so it runs every input.
constexpr std::uint64_t work_budget = 24 * std::uint64_t{history_size};
constexpr bool command_decodes = command != "l";

// The descriptors from the lowest one free before the first run on, which a
// run's streams and directory listings take and must give back. A run holds
// at most the archive, an output file and a directory at a time, so the
// first one it leaves open lies among the first four. Which are open is
// read again before each run: libFuzzer's symbolizer, started between runs
// when a run reaches a new function, keeps pipes open in that range.
constexpr int descriptors_watched = 8;
using DescriptorsOpen = std::vector<bool>;

struct Harness {
    const char* archive_name = nullptr;
    int first_watched = 0;
    std::vector<std::string> messages;  // the tool's messages that end a run with status 1
};

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string with_argument(std::string text, const char* argument) {
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

const Harness& harness() {
    static const Harness made = [] {
        Harness h;
        // Before the tool's first print, which decides what the console is.
        capture_standard_output();
        host_start();
        h.archive_name = make_scratch_tree();
        const int lowest_free = dup(STDIN_FILENO);
        if (lowest_free < 0) std::abort();
        close(lowest_free);
        h.first_watched = lowest_free;
        for (Status status : {Status::cannot_open, Status::not_an_archive, Status::invalid_comment_header,
                              Status::bad_header, Status::header_crc_error, Status::read_error,
                              Status::write_error, Status::out_of_memory, Status::bad_huffman_code}) {
            h.messages.push_back(with_argument(message_of(status), h.archive_name));
        }
        return h;
    }();
    return made;
}

[[noreturn]] void fault(const char* what, std::string_view printed) {
    std::fprintf(stderr, "%s; the run printed:\n%.*s\n", what, static_cast<int>(printed.size()), printed.data());
    std::abort();
}

bool is_error_count(std::string_view line) {
    if (!line.starts_with("Found ") || !line.ends_with(" error(s)!")) return false;
    const std::string_view count = line.substr(6, line.size() - 6 - 10);
    return count.find_first_not_of(" 0123456789") == std::string_view::npos &&
           count.find_first_not_of(' ') != std::string_view::npos;
}

// A run that succeeds ends with the listing's totals (l) or the count of
// files (t, x); one that fails ends with one of the tool's messages on a
// line of its own.
void check_ending(const Harness& h, int status, std::string_view printed) {
    if (!printed.ends_with('\n')) fault("a run ends within a line", printed);
    const std::string_view lines = printed.substr(0, printed.size() - 1);
    const std::size_t last_start = lines.rfind('\n') + 1;  // 0 when there is one line
    const std::string_view last = lines.substr(last_start);
    if (status == 0) {
        const bool totals = command == "l"
                                ? last.find(" files ") != std::string_view::npos &&
                                      lines.substr(0, last_start).ends_with(
                                          "------------ ---------- ---------- ----- -----------------\n")
                                : last.ends_with(" file(s)");
        if (!totals) fault("a run with status 0 ends without its totals", printed);
        return;
    }
    if (status != 1) fault("a run ends with a status other than 0 and 1", printed);
    bool known = is_error_count(last);
    for (const std::string& message : h.messages) known = known || last == message;
    if (!known) fault("a run with status 1 ends without one of the tool's messages", printed);
}

DescriptorsOpen descriptors_open(const Harness& h) {
    DescriptorsOpen open;
    for (int fd = h.first_watched; fd < h.first_watched + descriptors_watched; ++fd) open.push_back(is_open(fd));
    return open;
}

void check_descriptors(const Harness& h, const DescriptorsOpen& before, std::string_view printed) {
    if (descriptors_open(h) != before) fault("a run left a file open, or closed one it did not open", printed);
}

// What one run did.
struct RunOutcome {
    int status = 0;
    std::string printed;
    std::string files;
};

// One run of the input on `threads` threads, checked, its files described
// and then removed.
RunOutcome run_input(const Harness& h, const char* threads) {
    setenv("DEOVK_THREADS", threads, 1);
    const DescriptorsOpen before = descriptors_open(h);
    begin_captured_run();
    const char* arguments[] = {"deovk", DEOVK_FUZZ_COMMAND, h.archive_name};
    RunOutcome outcome;
    outcome.status = run_deovk(3, arguments);
    outcome.printed = end_captured_run();
    check_ending(h, outcome.status, outcome.printed);
    check_descriptors(h, before, outcome.printed);
    if (threads_compared) outcome.files = describe_files_made();
    check_scratch_tree();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const Harness& h = harness();
    if (command_decodes && entry_work_bound(data, size) > work_budget) {
        return 0;
    }
    write_archive(data, size);
    const RunOutcome one = run_input(h, "1");
    if (threads_compared) {
        const RunOutcome four = run_input(h, "4");
        if (four.printed != one.printed) fault("four threads print otherwise than one", four.printed);
        if (four.status != one.status) fault("four threads end with another status than one", four.printed);
        if (four.files != one.files) fault("four threads make other files than one", four.printed);
    }
    return 0;
}
