#!/usr/bin/python3
"""Times `deovk t` beside peer decompressors on the same data, in one run.

    decode_bench.py DATA_DIR DEOVK RESULTS_DIR [RUNS]

DATA_DIR is what datasets.py made. Every command runs once per round, all of
them in turn (A B C ... A B C ...), after one round that is not counted, so
that a machine whose speed drifts treats them alike. Each run's standard
output goes to /dev/null, except the terminal case, where `script` gives
deovk a pseudo-terminal. For each command the table gives the median wall
time and CPU time (user + system) with their minimum and maximum, the decoded
MB/s by the median CPU time, the peak resident memory, and a speed ratio to
the command it is held against (the median of the ratios of CPU times within
a round). Every command runs in one process on one core: deovk runs with
DEOVK_THREADS=1 and decodes the entries one by one, so that its figures
compare with those of earlier runs (bench/threads_bench.py times it on more
threads). On an idle machine CPU time and wall time agree; on a shared one,
CPU time leaves out the time spent waiting for a core. The table goes to
standard output and RESULTS_DIR/decode.md, the chart to
RESULTS_DIR/decode.png (gnuplot).
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

SETS = ["TEXT-many", "TEXT-one", "BIN-many", "BIN-one"]


def payload_bytes(data_dir, form):
    directory = os.path.join(data_dir, form)
    return sum(os.path.getsize(os.path.join(directory, n)) for n in os.listdir(directory))


def commands(data_dir, deovk):
    """(set, label, argv, decoded bytes, the label it is compared with)."""
    rows = []
    for form in SETS:
        path = lambda suffix: os.path.join(data_dir, form + suffix)
        payload = payload_bytes(data_dir, form)
        tar = os.path.getsize(path(".tar"))
        rows += [
            (form, "deovk t, stored", [deovk, "t", path(".m0.ovk")], payload, "cat"),
            (form, "deovk t, method 1", [deovk, "t", path(".m1.ovk")], payload, "igzip -dc"),
            (form, "deovk t, method 4", [deovk, "t", path(".m4.ovk")], payload, "igzip -dc"),
            (form, "cat", ["cat", path(".m0.ovk")], os.path.getsize(path(".m0.ovk")), None),
            (form, "gzip -dc", ["gzip", "-dc", path(".tar.gz")], tar, "igzip -dc"),
            (form, "libdeflate-gunzip -c", ["libdeflate-gunzip", "-c", path(".tar.gz")], tar, "igzip -dc"),
            (form, "igzip -dc", ["igzip", "-dc", path(".tar.gz")], tar, None),
            (form, "zstd -dc", ["zstd", "-dc", path(".tar.zst")], tar, "igzip -dc"),
        ]
    # The terminal case: script gives deovk a pseudo-terminal; beside it the
    # same through script with deovk's output redirected, so that the ratio
    # shows what the terminal costs.
    form = "TEXT-many"
    archive = os.path.join(data_dir, form + ".m1.ovk")
    payload = payload_bytes(data_dir, form)
    rows += [
        (form, "deovk t, method 1, on a terminal", ["script", "-q", "-c", "%s t %s" % (deovk, archive), "/dev/null"],
         payload, "... redirected"),
        (form, "... redirected", ["script", "-q", "-c", "%s t %s >/dev/null" % (deovk, archive), "/dev/null"],
         payload, None),
    ]
    return rows


def run_once(argv, memory_file, environment, directory=None):
    """Wall seconds, CPU seconds and peak resident KB of one run.

    The command runs with the variables of environment, in directory when
    one is given (memory_file then needs an absolute path). GNU time starts
    the command and reports its peak resident memory: a process started
    straight from Python would count the pages of Python that it held
    before it became the command.
    """
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0),
    ]
    timed = ["/usr/bin/time", "-f", "%M", "-o", memory_file] + argv
    here = os.getcwd()
    if directory is not None:
        os.chdir(directory)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(timed[0], timed, environment, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(here)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(argv))
    with open(memory_file) as f:
        kb = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, kb


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%s, %d cores, Linux %s" % (model, os.cpu_count(), platform.release())


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    data_dir, deovk, results = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    rows = commands(data_dir, deovk)
    times = [[] for _ in rows]
    cpu = [[] for _ in rows]
    memory = [0 for _ in rows]
    os.makedirs(results, exist_ok=True)
    one_thread = dict(os.environ, DEOVK_THREADS="1")
    load_before = os.getloadavg()[0]
    for round_index in range(runs + 1):
        for i, row in enumerate(rows):
            wall, seconds, kb = run_once(row[2], os.path.join(results, "memory.txt"), one_thread)
            if round_index > 0:
                times[i].append(wall)
                cpu[i].append(seconds)
                memory[i] = max(memory[i], kb)
    load_after = os.getloadavg()[0]
    os.remove(os.path.join(results, "memory.txt"))

    index = {(row[0], row[1]): i for i, row in enumerate(rows)}
    lines = [
        "Machine: %s; load average %.1f before, %.1f after. %d rounds, medians."
        % (machine(), load_before, load_after, runs),
        "",
        "| data | command | decoded MB | wall s, median (min–max) | CPU s, median (min–max) | MB/s | ratio | peak RSS (KB) |",
        "|---|---|---|---|---|---|---|---|",
    ]
    chart = {}
    for i, (form, label, _, size, against) in enumerate(rows):
        rate = size / statistics.median(cpu[i]) / 1e6
        ratio = ""
        if against is not None:
            j = index[(form, against)]
            other = rows[j][3]
            speed_ratios = [(size / a) / (other / b) for a, b in zip(cpu[i], cpu[j])]
            ratio = "%.2f× %s" % (statistics.median(speed_ratios), against)
        lines.append("| %s | %s | %.1f | %.3f (%.3f–%.3f) | %.3f (%.3f–%.3f) | %.0f | %s | %d |" % (
            form, label, size / 1e6, statistics.median(times[i]), min(times[i]), max(times[i]),
            statistics.median(cpu[i]), min(cpu[i]), max(cpu[i]), rate, ratio, memory[i]))
        chart.setdefault(label, {})[form] = rate
    table = "\n".join(lines) + "\n"
    sys.stdout.write(table)
    with open(os.path.join(results, "decode.md"), "w") as f:
        f.write(table)
    draw(chart, results, payload_bytes(data_dir, SETS[0]))


def draw(chart, results, set_bytes):
    """A bar chart of MB/s: one group per data set, one bar per command."""
    labels = [label for label in chart if not label.startswith("deovk t, method 1, on") and
              not label.startswith("...")]
    data = os.path.join(results, "decode.dat")
    with open(data, "w") as f:
        f.write("set " + " ".join('"%s"' % label for label in labels) + "\n")
        for form in SETS:
            f.write(form + " " + " ".join("%.1f" % chart[label][form] for label in labels) + "\n")
    script = "\n".join([
        'set terminal pngcairo size 1000,520 font "sans,10"',
        'set output "%s"' % os.path.join(results, "decode.png"),
        'set title "Decoded MB/s by CPU time, each set about %.0f MB (higher is better; log scale)"' % (set_bytes / 1e6),
        "set style data histograms",
        "set style histogram clustered gap 1",
        "set style fill solid 0.9 border -1",
        "set logscale y",
        "set yrange [10:*]",
        "set grid ytics",
        "set key outside right top vertical",
        "set xtics nomirror",
        'plot for [c=2:%d] "%s" using c:xtic(1) title columnheader(c)' % (len(labels) + 1, data),
    ])
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    os.remove(data)


if __name__ == "__main__":
    main()
