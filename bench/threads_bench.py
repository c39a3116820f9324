#!/usr/bin/python3
"""Times `deovk t` and `deovk x` on one and two threads beside peers, in one run.

    threads_bench.py DATA_DIR DEOVK RESULTS_DIR [RUNS [BASELINE_DEOVK]]

DATA_DIR is what datasets.py made. On TEXT-many, BIN-many and TEXT-one:

  test     `deovk t` of the method 1 and method 4 archives with
           DEOVK_THREADS=1 and 2, beside `igzip -dc` of the tar.gz and
           `unzip -tq` of the zip, all to /dev/null; held against
           `igzip -dc`.
  extract  `deovk x` of the method 1 archive with DEOVK_THREADS=1 and 2,
           beside `tar xf` of the tar and `unzip -q` of the zip, each into
           a fresh empty directory that is removed after the run, outside
           the timed part; held against `tar xf`.

BASELINE_DEOVK, when given, is an earlier deovk that runs the same `t` and
`x` commands, and every one-thread run is held against it too.

Every command runs once per round, all of them in turn (A B C ... A B C
...), after one round that is not counted. For each command the table gives
the median wall time and CPU time (user + system) with their minimum and
maximum, the peak resident memory, and its time as a multiple of the time of
the command it is held against: the median of the ratios of wall times
within a round. Wall time, because threads shorten the wall time and not the
CPU time. Then comes a projection for more cores from the one- and
two-thread wall times of each deovk command, and the targets with whether
they were met. The tables go to standard output and RESULTS_DIR/threads.md.
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

# Importing the decoding benchmark would leave its compiled form in bench/.
sys.dont_write_bytecode = True
from decode_bench import machine, run_once  # noqa: E402

SETS = ["TEXT-many", "BIN-many", "TEXT-one"]
THREADS = [1, 2]
BASELINE = " (baseline binary)"

# The most resident memory a run on one thread may take, in KB (2 MB).
ONE_THREAD_MEMORY = 2048

# (what is timed, data set, deovk command, threads, the command it is held
# against, the largest time ratio).
TARGETS = [
    ("`t` of the many-entry text set no slower than `igzip -dc`",
     "TEXT-many", "deovk t, method 1", 2, "igzip -dc", 1.0),
    ("`t` of the program set at most 0.8 times `igzip -dc`",
     "BIN-many", "deovk t, method 1", 2, "igzip -dc", 0.8),
    ("`x` of the text set at most 1.2 times `tar xf`",
     "TEXT-many", "deovk x, method 1", 2, "tar xf", 1.2),
    ("`x` of the program set at most 1.3 times `tar xf`",
     "BIN-many", "deovk x, method 1", 2, "tar xf", 1.3),
]
# One thread no more than this much slower than the baseline binary.
BASELINE_LIMIT = 1.03


class Row:
    """One command of the table, run in every round."""

    def __init__(self, form, label, argv, threads=None, against=None, extracts=False):
        self.form, self.label, self.argv = form, label, argv
        self.threads = threads  # DEOVK_THREADS, None for other commands
        self.against = against  # the label of the command it is held against
        self.extracts = extracts  # runs in a fresh empty directory
        self.environment = os.environ if threads is None else dict(os.environ, DEOVK_THREADS=str(threads))
        self.wall, self.cpu, self.memory = [], [], 0

    def key(self):
        return (self.form, self.label, self.threads)


def commands(data_dir, deovk, baseline):
    rows = []
    for form in SETS:
        path = lambda suffix: os.path.join(data_dir, form + suffix)
        for method in (1, 4):
            label = "deovk t, method %d" % method
            argv = ["t", path(".m%d.ovk" % method)]
            rows += [Row(form, label, [deovk] + argv, n, "igzip -dc") for n in THREADS]
            if baseline:
                rows.append(Row(form, label + BASELINE, [baseline] + argv, 1, "igzip -dc"))
        rows += [
            Row(form, "igzip -dc", ["igzip", "-dc", path(".tar.gz")]),
            Row(form, "unzip -tq", ["unzip", "-tq", path(".zip")], against="igzip -dc"),
        ]
        label = "deovk x, method 1"
        argv = ["x", path(".m1.ovk")]
        rows += [Row(form, label, [deovk] + argv, n, "tar xf", True) for n in THREADS]
        if baseline:
            rows.append(Row(form, label + BASELINE, [baseline] + argv, 1, "tar xf", True))
        rows += [
            Row(form, "tar xf", ["tar", "xf", path(".tar")], extracts=True),
            Row(form, "unzip -q", ["unzip", "-q", path(".zip")], against="tar xf", extracts=True),
        ]
    return rows


def time_rounds(rows, runs, data_dir, scratch):
    """Runs every row once a round, runs + 1 rounds, the first not counted."""
    memory_file = os.path.join(scratch, "memory.txt")
    out = os.path.join(scratch, "out")
    files = {form: len(os.listdir(os.path.join(data_dir, form))) for form in SETS}
    for round_index in range(runs + 1):
        for row in rows:
            directory = None
            if row.extracts:
                os.mkdir(out)
                directory = out
            wall, seconds, kb = run_once(row.argv, memory_file, row.environment, directory)
            if directory is not None:
                made = len(os.listdir(out))
                if made != files[row.form]:
                    sys.exit("%s made %d files of %d" % (" ".join(row.argv), made, files[row.form]))
                shutil.rmtree(out)
                # The next command should not share the disk with the
                # write-back of these files.
                os.sync()
            if round_index > 0:
                row.wall.append(wall)
                row.cpu.append(seconds)
                row.memory = max(row.memory, kb)


def time_ratio(row, other):
    """The median of the ratios of row's wall time to other's, round by round."""
    return statistics.median(a / b for a, b in zip(row.wall, other.wall))


def spread(values):
    return "%.3f (%.3f–%.3f)" % (statistics.median(values), min(values), max(values))


def table(rows, index, baseline):
    lines = [
        "| data | command | threads | wall s, median (min–max) | CPU s, median (min–max) | time ratio, by wall time | peak RSS (KB) |",
        "|---|---|---|---|---|---|---|",
    ]
    for row in rows:
        ratios = []
        if row.against is not None:
            ratios.append("%.2f× %s" % (time_ratio(row, index[(row.form, row.against, None)]), row.against))
        if baseline and row.threads == 1 and not row.label.endswith(BASELINE):
            ratios.append("%.2f× baseline" % time_ratio(row, index[(row.form, row.label + BASELINE, 1)]))
        lines.append("| %s | %s | %s | %s | %s | %s | %d |" % (
            row.form, row.label, "" if row.threads is None else row.threads, spread(row.wall),
            spread(row.cpu), "; ".join(ratios), row.memory))
    return lines


def projection(rows, index, data_dir):
    """T(n) = S + P/n through the one- and two-thread wall times of each command."""
    lines = [
        "Projection for more cores, from two points only (the one- and two-thread "
        "median wall times T1 and T2): T(n) = S + P/n with P = 2 (T1 − T2) and "
        "S = T1 − P, the serial part. It takes the parallel part to divide evenly "
        "over n free cores.",
        "",
        "| data | command | entries | T1 s | µs per entry, 1 thread | T2 s | speed-up 1→2 | "
        "serial S s | serial share S/T1 | T(4) s, projected | T(8) s, projected |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for row in rows:
        if row.threads != 1 or row.label.endswith(BASELINE):
            continue
        two = index[(row.form, row.label, 2)]
        entries = len(os.listdir(os.path.join(data_dir, row.form)))
        t1, t2 = statistics.median(row.wall), statistics.median(two.wall)
        parallel = 2 * (t1 - t2)
        serial = t1 - parallel
        speedup = statistics.median(a / b for a, b in zip(row.wall, two.wall))
        if parallel <= 0:
            projected = ["—", "—", "no gain on 2 threads", ""]
        elif serial < 0:
            projected = ["—", "—", "2 threads over twice as fast: no serial part", ""]
        else:
            reference = statistics.median(index[(row.form, row.against, None)].wall)
            projected = ["%.3f" % serial, "%.2f" % (serial / t1)] + [
                "%.3f (%.2f× %s)" % (serial + parallel / n, (serial + parallel / n) / reference, row.against)
                for n in (4, 8)]
        lines.append("| %s | %s | %d | %.3f | %.1f | %.3f | %.2f× | %s | %s | %s | %s |" % (
            (row.form, row.label, entries, t1, t1 * 1e6 / entries, t2, speedup) + tuple(projected)))
    return lines


def targets(rows, index, baseline):
    lines = ["Targets (time ratios by wall time):", ""]
    for text, form, label, threads, against, limit in TARGETS:
        ratio = time_ratio(index[(form, label, threads)], index[(form, against, None)])
        lines.append("- %s (%s, %s, %d threads): %.2f× `%s`, target at most %.2f× — %s" % (
            text, form, label, threads, ratio, against, limit, "met" if ratio <= limit else "not met"))
    if baseline:
        worst, worst_row = 0.0, None
        for row in rows:
            if row.threads == 1 and not row.label.endswith(BASELINE):
                ratio = time_ratio(row, index[(row.form, row.label + BASELINE, 1)])
                if ratio > worst:
                    worst, worst_row = ratio, row
        lines.append("- One thread no more than %d %% slower than the baseline binary: at most %.2f× "
                     "(%s, %s) — %s" % (round((BASELINE_LIMIT - 1) * 100), worst, worst_row.form,
                                         worst_row.label, "met" if worst <= BASELINE_LIMIT else "not met"))
    else:
        lines.append("- One thread no more than %d %% slower than the baseline binary: not measured, "
                     "no BASELINE_DEOVK given" % round((BASELINE_LIMIT - 1) * 100))
    deovk_rows = [row for row in rows if row.threads is not None and not row.label.endswith(BASELINE)]
    one = max((row for row in deovk_rows if row.threads == 1), key=lambda row: row.memory)
    lines.append("- Peak resident memory on one thread at most 2 MB (%d KB): at most %d KB (%s, %s) — %s" % (
        ONE_THREAD_MEMORY, one.memory, one.form, one.label, "met" if one.memory <= ONE_THREAD_MEMORY else "not met"))
    two = max((row for row in deovk_rows if row.threads == 2), key=lambda row: row.memory)
    growth = max(row.memory - index[(row.form, row.label, 1)].memory for row in deovk_rows if row.threads == 2)
    lines.append("- Peak resident memory on two threads at most 2 MB plus one thread's window, tables and "
                 "bounded output buffer: at most %d KB (%s, %s), at most %d KB above the same command on "
                 "one thread; to be held against the figure README.md states" % (
                     two.memory, two.form, two.label, growth))
    return lines


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    data_dir, deovk, results = (os.path.abspath(argument) for argument in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    baseline = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    rows = commands(data_dir, deovk, baseline)
    index = {row.key(): row for row in rows}
    os.makedirs(results, exist_ok=True)
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load_before = os.getloadavg()[0]
    scratch = tempfile.mkdtemp(prefix="threads-bench-", dir=data_dir)
    try:
        time_rounds(rows, runs, data_dir, scratch)
    finally:
        shutil.rmtree(scratch)
    load_after = os.getloadavg()[0]

    lines = [
        "Run of %s. Machine: %s; %d processors available to the process (nproc); load average %.1f "
        "at the start, %.1f at the end. %d rounds, medians. Time ratios: this command's wall time "
        "over the other's, the median of the ratios within a round (below 1 is faster)."
        % (started, machine(), len(os.sched_getaffinity(0)), load_before, load_after, runs),
        "",
    ]
    lines += table(rows, index, baseline) + [""]
    lines += projection(rows, index, data_dir) + [""]
    lines += targets(rows, index, baseline)
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(results, "threads.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
