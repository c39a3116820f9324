/*
 * Runs a program in a child process under the descriptors, limits, identity and environment that
 * the options ask for, and collects what it prints and how it ends. run_deovk makes the pipes and
 * the argument array, then forks; the child rearranges itself and executes the program, while the
 * parent closes its write ends, reads both streams through drain and only then waits for the exit
 * status. That order matters: a child blocked on a full pipe would never exit, and a write end
 * left open would keep drain from ending.
 */
#include "deovk_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace e2e {

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be local to this file.
const std::string help_text =
    "Usage:  DEOVK archive[.ovk]    (list archive)\n"
    "        DEOVK e archive        (extract archive)\n"
    "        DEOVK l archive        (list archive)\n"
    "        DEOVK t archive        (test archive)\n"
    "        DEOVK x archive        (extract with pathnames)\n"
    "\n"
    "This is an OVK demonstration program and ** IS NOT OPTIMIZED ** for speed.\n"
    "This program is free of charge and under the MIT license: anyone may use,\n"
    "copy, change, merge, publish, pass on, sublicense and sell copies of it,\n"
    "provided that its copyright notice and license go with every copy or\n"
    "substantial part of it. It is provided as it is, without any warranty of\n"
    "any kind, and its authors are not liable for any claim, loss or damage.\n"
    "The documentation file README.md tells the full terms.\n"
    "\n"
    "The DEOVK developers, deovk@example.org\n"
    "Box 243, https://deovk.example.org/\n"
    "Exampleton\n"
    "Nowhereland\n";

namespace {

// Reads both pipes to their ends, whichever has data, so that neither
// side can block the other. A descriptor of -1 is not read.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    // poll skips negative descriptors and sets their revents to 0, so -1 serves both for a stream
    // never read and for one already finished.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP,
            // and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error retires the descriptor, and drain closes it for the
                // caller. An interrupted read is tried again on the next round.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// The text as one word of the shell, whatever it holds.
std::string shell_quoted(const std::string& text) {
    // Inside single quotes only the quote itself is special, so it's becomes 'it'\''s': close, an
    // escaped quote, reopen.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

RunResult run_deovk(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                    const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    int memory_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 ||
        (options.measure_peak_memory && pipe(memory_pipe) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    const StandardOutput kind = options.standard_output;
    if (kind == StandardOutput::reader_gone) {
        // Closed before the child exists, so no process holds the read end.
        close(out_pipe[0]);
        // The -1 tells the child not to close it again and drain not to read it.
        out_pipe[0] = -1;
    }
    if (kind == StandardOutput::slow_nonblocking) {
        fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
        // O_NONBLOCK belongs to the open file description, so set before the fork it also holds
        // for the child's descriptor 1.
        fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::string> argv_storage = {"deovk"};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argv_storage, which must not change until the exec.
    for (std::string& argument : argv_storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // Signals as a shell leaves them, whatever the test program set.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (kind == StandardOutput::full_device) {
            const int full = open("/dev/full", O_WRONLY);
            // _exit leaves without running the exit handlers or flushing the stdio buffers copied
            // from the test program.
            if (full < 0) _exit(127);
            dup2(full, STDOUT_FILENO);
            close(full);
        } else {
            dup2(out_pipe[1], STDOUT_FILENO);
        }
        dup2(err_pipe[1], STDERR_FILENO);
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (options.file_size_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                  static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.umask >= 0) {
            umask(static_cast<mode_t>(options.umask));
        }
        if (options.user_id >= 0) {
            const auto id = static_cast<uid_t>(options.user_id);
            // The groups go first: once setuid has given up root, the other two calls would be
            // refused.
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(id) != 0) {
                _exit(126);
            }
        }
        for (const std::string& variable : options.environment) {
            const std::size_t equals = variable.find('=');
            // The split is at the first '=', so a value may itself contain one. The final 1
            // replaces an inherited variable.
            setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        // The closing follows the dup2 calls, which would otherwise open descriptors 1 and 2
        // again.
        if (kind == StandardOutput::closed) close(STDOUT_FILENO);
        if (options.close_standard_input) close(STDIN_FILENO);
        if (options.close_standard_error) close(STDERR_FILENO);
        if (options.on_terminal) {
            // -e: the exit status of deovk.
            std::string command = shell_quoted(options.program);
            for (const std::string& argument : arguments) command += " " + shell_quoted(argument);
            execlp("script", "script", "-q", "-e", "-c", command.c_str(), "/dev/null", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (options.measure_peak_memory) {
            close(memory_pipe[0]);
            // The probe is told the number of the pipe's write end, which stays open across the
            // exec, then the program's path and its full argv, whose null also ends this array.
            std::vector<std::string> probe_storage = {"peak_memory_probe", std::to_string(memory_pipe[1]),
                                                      options.program};
            std::vector<char*> probe_argv;
            for (std::string& argument : probe_storage) probe_argv.push_back(argument.data());
            probe_argv.insert(probe_argv.end(), argv.begin(), argv.end());
            execv(PEAK_MEMORY_PROBE, probe_argv.data());
            _exit(127);
        }
        execv(options.program.c_str(), argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.measure_peak_memory) close(memory_pipe[1]);
    if (kind == StandardOutput::slow_nonblocking) {
        // Not read until the pipe is full (or the run has ended): the run's
        // next write then meets EAGAIN.
        const int capacity = fcntl(out_pipe[0], F_GETPIPE_SZ);
        // Gives up waiting after 20,000 rounds of at least 1 ms, about 20 seconds.
        for (int waited_ms = 0; waited_ms < 20000; ++waited_ms) {
            int held = 0;
            siginfo_t info{};
            if ((ioctl(out_pipe[0], FIONREAD, &held) == 0 && held >= capacity) ||
                (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child)) {
                break;
            }
            usleep(1000);
        }
        // Leaves the run time to try its next write before drain makes room in the pipe.
        usleep(20 * 1000);
    }
    RunResult result;
    drain(out_pipe[0], err_pipe[0], result.output, result.errors);
    int status = 0;
    waitpid(child, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (options.measure_peak_memory) {
        char figure[32] = {};
        // One byte less than the zeroed buffer is read, so the text stays terminated for atol. If
        // nothing arrives, the figure is -1.
        const ssize_t length = read(memory_pipe[0], figure, sizeof figure - 1);
        close(memory_pipe[0]);
        result.peak_memory_kb = length > 0 ? std::atol(figure) : -1;
    }
    return result;
}

}  // namespace e2e
