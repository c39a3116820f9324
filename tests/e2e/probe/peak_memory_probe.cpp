// Runs a program and reports the peak resident memory of that program alone.
// A process made by fork starts with the resident pages of the process it
// was copied from, and the kernel keeps the highest figure across exec: a
// test program that forks deovk itself would count its own heap in deovk's
// peak. The runner starts this small program instead, whose child starts
// from a few pages.
//
//   peak_memory_probe FD PROGRAM ARGV0 ARGUMENTS...
//
// runs PROGRAM with the arguments ARGV0 ARGUMENTS..., writes its peak in
// kilobytes to descriptor FD, and ends with its exit status (128 plus the
// signal's number when a signal ended it).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        return 127;
    }
    const int report = std::atoi(argv[1]);
    const pid_t child = fork();
    if (child < 0) {
        return 127;
    }
    if (child == 0) {
        close(report);
        execv(argv[2], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        return 127;
    }
    dprintf(report, "%ld", usage.ru_maxrss);
    close(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
