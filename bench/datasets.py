#!/usr/bin/python3
"""Makes the benchmark's data sets from files of this machine (no downloads).

    datasets.py DATA_DIR OVK_PACK [MEGABYTES]

TEXT is sources, documentation and manual pages; BIN is programs and shared
libraries. Each set is written twice, with the same bytes:

  DATA_DIR/SET-many/  the files cut into pieces of at most 26,624 bytes
                      (most text files are smaller and stay whole), one
                      entry each;
  DATA_DIR/SET-one/   the same bytes as one file, one large entry.

Each of the four is packed by ovk_pack in methods 0, 1 and 4
(SET-KIND.m0.ovk, .m1.ovk, .m4.ovk), tarred as SET-KIND.tar, with
SET-KIND.tar.gz (gzip -6) and SET-KIND.tar.zst (zstd, default level) beside
it, and zipped as SET-KIND.zip (zip -6). A set holds about MEGABYTES
(default 64) of the machine's files, taken in turn from each source
directory so that every kind of file is in it. What was made is listed in
DATA_DIR/manifest.txt; a second call with the same size keeps it.
"""
import gzip
import os
import subprocess
import sys

PIECE = 26624  # the largest entry of the many-entries form

TEXT_SOURCES = [
    # (directory, how a file's bytes are read)
    ("/usr/include", "plain"),
    ("/usr/share/man", "gzip"),
    ("/usr/share/doc", "plain"),
    ("/usr/share/perl", "plain"),
    ("/usr/lib/python3", "plain"),
    ("/usr/share/cmake-3.25", "plain"),
]
BIN_SOURCES = [
    ("/usr/bin", "elf"),
    ("/usr/lib/x86_64-linux-gnu", "elf"),
    ("/usr/lib/gcc", "elf"),
    ("/usr/libexec", "elf"),
    ("/usr/lib/llvm-14", "elf"),
]


def files_under(directory):
    found = []
    for root, dirs, names in os.walk(directory):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found


def content(path, kind):
    """The bytes a source file adds to its set, or None when it does not fit."""
    try:
        if kind == "gzip":
            if not path.endswith(".gz"):
                return None
            with gzip.open(path, "rb") as f:
                data = f.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except (OSError, EOFError, gzip.BadGzipFile):
        return None
    if not data:
        return None
    if kind == "elf":
        return data if data[:4] == b"\x7fELF" else None
    # Text: no NUL byte, no compressed or image data.
    return data if b"\0" not in data[:65536] else None


def gather(sources, limit):
    """The set's bytes, taken in turn from each source, as a list of files."""
    queues = [(iter(files_under(d)), kind) for d, kind in sources if os.path.isdir(d)]
    chosen, total = [], 0
    while queues and total < limit:
        for queue in list(queues):
            path = next(queue[0], None)
            if path is None:
                queues.remove(queue)
                continue
            data = content(path, queue[1])
            # At most 4 MB of any one file, so no single library dominates.
            if data is None or len(data) > 4 << 20:
                continue
            data = data[: limit - total]
            chosen.append(data)
            total += len(data)
            if total >= limit:
                break
    return chosen


def write_many(directory, files):
    os.makedirs(directory)
    names = []
    for data in files:
        for start in range(0, len(data), PIECE):
            name = "p%05d" % len(names)
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data[start:start + PIECE])
            names.append(name)
    return names


def write_one(directory, files):
    os.makedirs(directory)
    with open(os.path.join(directory, "all"), "wb") as f:
        for data in files:
            f.write(data)
    return ["all"]


def pack(data_dir, form, names, ovk_pack):
    directory = os.path.join(data_dir, form)
    for method in (0, 1, 4):
        archive = os.path.join(data_dir, "%s.m%d.ovk" % (form, method))
        subprocess.run([ovk_pack, "-m", str(method), archive] + names,
                       cwd=directory, check=True, stdout=subprocess.DEVNULL)
    tar = os.path.join(data_dir, form + ".tar")
    subprocess.run(["tar", "cf", tar, "--sort=name", "--owner=0", "--group=0",
                    "--mtime=@0", "-C", directory] + names, check=True)
    with open(tar + ".gz", "wb") as out:
        subprocess.run(["gzip", "-6", "-n", "-c", tar], stdout=out, check=True)
    subprocess.run(["zstd", "-q", "-f", tar, "-o", tar + ".zst"], check=True)
    subprocess.run(["zip", "-q", "-X", "-6", os.path.join(data_dir, form + ".zip")] + names,
                   cwd=directory, check=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    data_dir, ovk_pack = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    manifest = os.path.join(data_dir, "manifest.txt")
    # The first line names what a set is made of, so that sets made before
    # the zip was added are made again.
    wanted = "size %d MB, with zip\n" % megabytes
    if os.path.exists(manifest):
        with open(manifest) as f:
            if f.readline() == wanted:
                return
    subprocess.run(["rm", "-rf", data_dir], check=True)
    os.makedirs(data_dir)
    lines = [wanted]
    for name, sources in (("TEXT", TEXT_SOURCES), ("BIN", BIN_SOURCES)):
        files = gather(sources, megabytes << 20)
        total = sum(len(d) for d in files)
        for kind, writer in (("many", write_many), ("one", write_one)):
            form = "%s-%s" % (name, kind)
            names = writer(os.path.join(data_dir, form), files)
            pack(data_dir, form, names, ovk_pack)
            lines.append("%s %d entries %d bytes from %d files\n" % (form, len(names), total, len(files)))
    with open(manifest, "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
