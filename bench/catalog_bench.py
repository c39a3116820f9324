#!/usr/bin/python3
"""Archives per second of `python3 -m deovk.catalog` beside a shell loop of `deovk t`.

    catalog_bench.py BUILD_DIR RESULTS_FILE [RUNS]

BUILD_DIR is a build of the default preset (deovk, libdeovk.so and
ovk_pack). Two collections are made under BUILD_DIR/bench-data/catalog,
packed by ovk_pack from files of this machine (no downloads) and kept for
the next run:

  small  2,000 archives of 1 to 4 entries, 3 to 40 KB each (methods 0 to 4);
  large  300 archives of 16 entries of text, 4 to 8 MB each before
         packing (method 1).

On each the commands below run once per round, all in turn, after one
round that is not counted:

  loop       `while read f; do deovk t "$f"; done` over the list of archives;
  threads 1  the catalog without a cluster, on one thread (-j 1);
  threads 2  the same on two threads;
  workers 1  the catalog on a cluster of one worker process of one thread,
             its scheduler and worker started before the rounds;
  workers 2  the same on a cluster of two worker processes.

Each catalog run writes a new SQLite catalog (removed between runs, outside
the timed part). Each catalog command also runs on a list of one archive:
its start-up, the cost that does not grow with the collection. The table
gives the median wall time with its range, archives and megabytes per
second, the ratio of the loop's wall time to the command's (above 1:
faster than the loop; the median of the ratios within a round), the CPU
time per archive (user and system, medians) of the command and,
on the clusters, of the scheduler and of the workers together, the peak
resident memory of the command's process and, on the clusters, the peak
of each worker process over all rounds. The table goes to
standard output and to RESULTS_FILE.
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Importing the decoding benchmark would leave its compiled form in bench/.
sys.dont_write_bytecode = True
from decode_bench import machine, run_once  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT_SOURCES = ["/usr/include", "/usr/share/perl", "/usr/lib/python3"]


def text_files(limit_bytes):
    """Text files of this machine and their sizes, in a stable order, up to limit_bytes in all."""
    found, total = [], 0
    for source in TEXT_SOURCES:
        for root, dirs, names in os.walk(source):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
                if 0 < size <= 64 << 10:
                    found.append((path, size))
                    total += size
                    if total >= limit_bytes:
                        return found
    return found


def pack(ovk_pack, archive, entries, method, work):
    """Packs entries (each a list of files, joined) into archive as F0.TXT, F1.TXT ..."""
    names = []
    for index, files in enumerate(entries):
        name = f"F{index}.TXT"
        with open(os.path.join(work, name), "wb") as out:
            for path in files:
                with open(path, "rb") as f:
                    out.write(f.read())
        names.append(name)
    subprocess.run([ovk_pack, "-m", str(method), os.path.abspath(archive)] + names, cwd=work, check=True)
    for name in names:
        os.remove(os.path.join(work, name))


def make_collection(ovk_pack, directory, count, bases, entries, total_kb, methods):
    """count archives under directory (copies of `bases` distinct ones, in
    20 folders), each of `entries` files of about total_kb KB in all."""
    listing = os.path.join(directory, "list.txt")
    if os.path.exists(listing):
        return listing
    rng = random.Random(29)
    pool = text_files(64 << 20)
    os.makedirs(os.path.dirname(directory), exist_ok=True)
    work = tempfile.mkdtemp(dir=os.path.dirname(directory))
    made = []
    try:
        for number in range(bases):
            # Each entry: files of this machine joined up to its share of the size.
            share = total_kb(number) * 1024 // entries(number)
            chosen = []
            for _ in range(entries(number)):
                files, size = [], 0
                while size < share // 2:
                    path, length = rng.choice(pool)
                    if size + length <= share:
                        files.append(path)
                        size += length
                chosen.append(files)
            base = os.path.join(work, f"base{number}.ovk")
            pack(ovk_pack, base, chosen, methods[number % len(methods)], work)
            with open(base, "rb") as f:
                made.append(f.read())
        paths = []
        for number in range(count):
            folder = os.path.join(directory, f"shelf{number % 20:02d}")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"A{number:05d}.OVK")
            with open(path, "wb") as f:
                f.write(made[number % len(made)])
            paths.append(path)
    finally:
        shutil.rmtree(work)
    with open(listing + ".part", "w") as f:
        f.writelines(path + "\n" for path in paths)
    os.rename(listing + ".part", listing)
    return listing


class Cluster:
    """A scheduler and `workers` worker processes of one thread on 127.0.0.1."""

    def __init__(self, workers, environment, directory):
        self.file = os.path.join(directory, f"scheduler-{workers}.json")
        quiet = dict(environment, DASK_DISTRIBUTED__LOGGING__DISTRIBUTED="error")
        self.processes = [subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
             "--dashboard-address", "127.0.0.1:0", "--scheduler-file", self.file], env=quiet)]
        while not os.path.exists(self.file) or not open(self.file).read().strip():
            time.sleep(0.1)
        with open(self.file) as f:
            self.address = json.load(f)["address"]
        for number in range(workers):
            self.processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", self.file,
                 "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny", "--no-dashboard",
                 "--local-directory", os.path.join(directory, f"worker-{workers}-{number}")], env=quiet))
        from distributed import Client
        self.client = Client(self.address, timeout="60s")
        self.client.wait_for_workers(workers, timeout=120)

    def cpu_seconds(self):
        """User and system seconds so far of the scheduler and of the workers."""
        import psutil
        seconds = [sum(psutil.Process(process.pid).cpu_times()[:2]) for process in self.processes]
        return seconds[0], sum(seconds[1:])

    def worker_peaks_kb(self):
        """The peak resident memory of each worker process so far, in KB."""
        import resource
        peaks = self.client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        return sorted(peaks.values())

    def close(self):
        self.client.close()
        for process in reversed(self.processes):
            process.terminate()
        for process in self.processes:
            process.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, results = os.path.abspath(sys.argv[1]), sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    deovk, ovk_pack = os.path.join(build, "deovk"), os.path.join(build, "tests", "support", "ovk_pack")
    environment = dict(os.environ, PYTHONPATH=os.path.join(SOURCE_DIR, "python"),
                       DEOVK_LIBRARY=os.path.join(build, "libdeovk.so"), DEOVK_THREADS="1")
    os.environ.update(environment)  # for the clients of the clusters, in this process
    data = os.path.join(build, "bench-data", "catalog")
    sets = {
        "small": make_collection(ovk_pack, os.path.join(data, "small"), 2000, 40,
                                 lambda n: 1 + n % 4, lambda n: 3 + n % 38, [0, 1, 2, 3, 4]),
        "large": make_collection(ovk_pack, os.path.join(data, "large"), 300, 10,
                                 lambda n: 16, lambda n: 8192, [1]),
    }
    scratch = tempfile.mkdtemp()
    clusters = {1: Cluster(1, environment, scratch), 2: Cluster(2, environment, scratch)}
    catalog = os.path.join(scratch, "catalog.sqlite")
    memory_file = os.path.join(scratch, "memory.txt")
    catalog_command = [sys.executable, "-m", "deovk.catalog", "--no-progress", "-o", catalog, "--list"]
    # The cost of a run that does not grow with the collection (starting
    # Python and Dask, and a cluster in this process): a run over one archive.
    one = os.path.join(scratch, "one.txt")
    with open(sets["small"]) as f, open(one, "w") as out:
        out.write(f.readline())
    modes = [("threads 1", ["-j", "1"], None), ("threads 2", ["-j", "2"], None),
             ("workers 1", ["--scheduler", clusters[1].address], 1),
             ("workers 2", ["--scheduler", clusters[2].address], 2)]
    rows = [("start-up", 1, os.path.getsize(open(one).read().strip()), f"catalog, {mode}",
             catalog_command + [one] + flags, workers) for mode, flags, workers in modes]
    for name, listing in sets.items():
        count = sum(1 for _ in open(listing))
        size = sum(os.path.getsize(line.rstrip("\n")) for line in open(listing))
        rows += [
            (name, count, size, "loop of deovk t", ["sh", "-c", f'while IFS= read -r f; do "{deovk}" t "$f" '
                                                              f'>/dev/null; done < "{listing}"'], None),
        ] + [(name, count, size, f"catalog, {mode}", catalog_command + [listing] + flags, workers)
             for mode, flags, workers in modes]
    walls = [[] for _ in rows]
    # CPU seconds of each run: the command's own, its cluster's scheduler's and workers'.
    cpu = [[] for _ in rows]
    peaks = [0 for _ in rows]
    load_before = os.getloadavg()[0]
    try:
        for round_index in range(runs + 1):
            for index, row in enumerate(rows):
                for leftover in (catalog, catalog + "-wal", catalog + "-shm"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                cluster = clusters.get(row[5])
                before = cluster.cpu_seconds() if cluster else (0.0, 0.0)
                wall, seconds, kb = run_once(row[4], memory_file, environment)
                after = cluster.cpu_seconds() if cluster else (0.0, 0.0)
                if round_index > 0:
                    walls[index].append(wall)
                    cpu[index].append((seconds, after[0] - before[0], after[1] - before[1]))
                    peaks[index] = max(peaks[index], kb)
        worker_peaks = {workers: cluster.worker_peaks_kb() for workers, cluster in clusters.items()}
    finally:
        for cluster in clusters.values():
            cluster.close()
        shutil.rmtree(scratch)
    load_after = os.getloadavg()[0]

    lines = [
        f"Run of {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}. Machine: {machine()}; load average "
        f"{load_before:.1f} at the start, {load_after:.1f} at the end. {runs} rounds, medians. Speed ratio: "
        "the loop's wall time over the command's, the median of the ratios within a round (above 1 is faster "
        "than the loop). Peak RSS: of the command's own process (the loop: its largest process); on a "
        "cluster, each worker process's peak over all rounds, both sets.",
        "",
        "| collection | command | wall s, median (min–max) | archives/s | MB/s | speed ratio to the loop "
        "| CPU ms per archive: command, scheduler, workers | peak RSS of the command (KB) "
        "| peak RSS per worker (KB) |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for index, (name, count, size, label, _, workers) in enumerate(rows):
        median = statistics.median(walls[index])
        ratio = ""
        if name != "start-up":
            loop = next(i for i, row in enumerate(rows) if row[0] == name and row[3].startswith("loop"))
            ratio = f"{statistics.median(a / b for a, b in zip(walls[loop], walls[index])):.2f}"
        per_worker = ", ".join(str(kb) for kb in worker_peaks[workers]) if workers else ""
        shares = [statistics.median(run[part] for run in cpu[index]) * 1000 / count for part in range(3)]
        cpu_text = f"{shares[0]:.2f}" + (f", {shares[1]:.2f}, {shares[2]:.2f}" if workers else "")
        where = "start-up: 1 archive" if name == "start-up" else f"{name}: {count} archives, {size / 1e6:.1f} MB"
        lines.append(
            f"| {where} | {label} | {median:.2f} ({min(walls[index]):.2f}–{max(walls[index]):.2f}) | "
            f"{count / median:.0f} | {size / 1e6 / median:.1f} | {ratio} | {cpu_text} | {peaks[index]} | {per_worker} |")
    text = "\n".join(lines) + "\n"
    print(text)
    os.makedirs(os.path.dirname(os.path.abspath(results)), exist_ok=True)
    with open(results, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
